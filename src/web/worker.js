// The page's heavy work, on a thread of its own so that the page stays
// responsive: the sounds' samples (held here, by the page's id for each),
// the resampling of decoded sounds, their rendering as the CPC plays them,
// making an image and reading one back. The page posts {id, job, ...} and
// hears {id, result} or {id, error}; a long job also posts {id, progress: 0
// to 1} as it goes. The core (cpcdigi.wasm) and the resampler (resample.js)
// start with the first job, 'start', which brings the module's bytes.
'use strict';

(() => {
    let started = null;  // a promise of {core, resampler, kinds}
    // id -> {raw: Uint8Array | null, mono: Float32Array | null, rate, length,
    //        signals: {cutoff: Float32Array}, samples: {key, bytes} | null}
    const sounds = new Map();

    // The least and greatest value in each of `bins` equal spans of `values`,
    // as (value - offset) * scale: {peaks: Float32Array [min, max, ...], bins}.
    function Peaks(values, bins, offset, scale) {
        const count = Math.max(1, Math.min(bins, values.length));
        const peaks = new Float32Array(2 * count);
        for (let bin = 0; bin < count; ++bin) {
            const from = Math.floor((bin * values.length) / count);
            const to = Math.max(from + 1, Math.floor(((bin + 1) * values.length) / count));
            let low = Infinity;
            let high = -Infinity;
            for (let i = from; i < to && i < values.length; ++i) {
                const value = values[i];
                if (value < low)
                    low = value;
                if (value > high)
                    high = value;
            }
            peaks[2 * bin] = low === Infinity ? 0 : (low - offset) * scale;
            peaks[2 * bin + 1] = high === -Infinity ? 0 : (high - offset) * scale;
        }
        return peaks;
    }

    // Unsigned 8-bit samples, and 16-bit signed ones, to -1..1.
    const kByteMidpoint = 128;
    const kWordScale = 1 / 32768;

    function KindNamed(kinds, name) { return kinds.find((kind) => kind.name === name) || kinds[0]; }

    // The 8 kHz signal of a decoded sound, band-limited for `cutoff`:
    // resampled from its mono the first time a kind asks for it.
    function SignalOf(resampler, sound, cutoff, onProgress) {
        if (!sound.signals[cutoff] && sound.mono && sound.fits)
            sound.signals[cutoff] =
                resampler.ResampleTo8k(sound.mono, sound.rate, sound.length, cutoff, onProgress);
        return sound.signals[cutoff] || null;
    }

    // The unsigned 8-bit samples at 8 kHz the core converts: a raw sound's
    // bytes, or a decoded one scaled for the kind's band and the level
    // setting; null for a decoded sound too long for any kind.
    function SamplesOf({core, resampler, kinds}, id, kindName, keepLevel, onProgress) {
        const sound = sounds.get(id);
        if (sound.raw)
            return sound.raw;
        const cutoff = KindNamed(kinds, kindName).decodeCutoffHertz;
        const signal = SignalOf(resampler, sound, cutoff, onProgress);
        if (!signal)
            return null;
        const key = `${cutoff},${keepLevel}`;
        if (!sound.samples || sound.samples.key !== key)
            sound.samples = {key, bytes: core.ToEightBits(signal, keepLevel)};
        return sound.samples.bytes;
    }

    // The browser runs a function in its quick first compilation until its
    // next call, and the hi-fi converter's work is one call: converting a
    // short sound first (some 50 ms) lets the first long one run at full
    // speed, twice as fast.
    const kWarmUpSamples = 300;
    function WarmUp(core) {
        const samples = new Uint8Array(kWarmUpSamples).map((_, i) => (i * 37) & 255);
        core.RenderSound(samples, false, 'hi-fi', false, 'ayumi');
    }

    const jobs = {
        start({wasm}) {
            started = CpcdigiModule({wasmBinary: wasm}).then((core) => {
                WarmUp(core);
                return {core, resampler: CpcdigiResampler(core), kinds: [...core.Kinds()]};
            });
            return started.then(() => ({}));
        },

        // A sound taken byte for byte: {length, peaks}.
        addRaw(_, {sound, bytes, bins}) {
            sounds.set(sound, {raw: bytes, length: bytes.length, signals: {}});
            return {
                length: bytes.length,
                peaks: Peaks(bytes, bins, kByteMidpoint, 1 / kByteMidpoint)
            };
        },

        // A decoded sound, its channels at `rate`, mixed to their mean and
        // resampled for the kind's band unless it is longer than `maxLength`
        // samples at 8 kHz (no kind could take it): {length, seconds, peaks}.
        addChannels(
            {core, resampler}, {sound, channels, rate, maxLength, cutoff, bins}, onProgress) {
            const mono = channels.length === 1 ? channels[0] : new Float32Array(channels[0].length);
            if (channels.length > 1) {
                for (const channel of channels) {
                    for (let i = 0; i < mono.length; ++i)
                        mono[i] += channel[i];
                }
                for (let i = 0; i < mono.length; ++i)
                    mono[i] /= channels.length;
            }
            const length = core.LengthAtRate(mono.length, rate, core.Constants().soundRate);
            const held = {raw: null, mono, rate, length, fits: length <= maxLength, signals: {}};
            sounds.set(sound, held);
            SignalOf(resampler, held, cutoff, onProgress);
            return {length, seconds: mono.length / rate, peaks: Peaks(mono, bins, 0, 1)};
        },

        forget(_, {sound}) {
            sounds.delete(sound);
            return {};
        },

        // What the CPC plays of a sound, for the kind and the level setting:
        // {wav, seconds, peaks}, or {} for a sound too long for any kind.
        render(started, {sound, kind, keepLevel, mono, table, bins}, onProgress) {
            const samples = SamplesOf(started, sound, kind, keepLevel, onProgress);
            if (!samples)
                return {};
            const {wav, pcm, seconds} =
                started.core.RenderSound(samples, keepLevel, kind, mono, table);
            return {
                result: {wav, seconds, peaks: Peaks(pcm, bins, 0, kWordScale)},
                transfer: [wav.buffer]
            };
        },

        // A raw sound as given, as a WAV file to play.
        original({core}, {sound}) {
            const wav = core.SamplesWav(sounds.get(sound).raw);
            return {result: {wav}, transfer: [wav.buffer]};
        },

        // The image of the sounds (given as {sound, name, decoded}, in disk
        // order) as core.MakeDisk makes it.
        make(started, {mode, keepLevel, kind, medium, baud, mono, list}, onProgress) {
            const input = list.map(({sound, name, decoded}, index) => {
                const samples = SamplesOf(
                    started, sound, kind, keepLevel,
                    (share) => onProgress((index + share) / list.length));
                // A sound too long to resample is refused for its length alone.
                return {
                    name,
                    decoded,
                    samples: samples || new Uint8Array(sounds.get(sound).length)
                };
            });
            const made = started.core.MakeDisk(mode, keepLevel, kind, medium, baud, mono, input);
            const transfer = [made.image, made.sound].filter(Boolean).map((bytes) => bytes.buffer);
            return {result: made, transfer};
        },

        // An image read back, as core.OpenDisk reads it.
        open({core}, {bytes, table}) {
            const opened = core.OpenDisk(bytes, table);
            const transfer =
                opened.sounds ? [...opened.sounds].map((sound) => sound.wav.buffer) : [];
            return {result: opened, transfer};
        },
    };

    self.onmessage = async ({data}) => {
        const {id, job} = data;
        const onProgress = (share) => self.postMessage({id, progress: share});
        try {
            if (job !== 'start')
                await started;
            const answer =
                await jobs[job](job === 'start' ? data : await started, data, onProgress);
            const {result, transfer} =
                answer && 'result' in answer ? answer : {result: answer, transfer: []};
            self.postMessage({id, result}, transfer);
        } catch (error) {
            self.postMessage({id, error: String((error && error.message) || error)});
        }
    };
})();
