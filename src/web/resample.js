// A decoded sound (mono, at its own rate) to the 8 kHz signal the core
// scales to 8 bits: a windowed-sinc filter resamples to 8 kHz and band-limits
// below the kind's band (2 kHz for the 4-bit player, which halves the rate,
// 4 kHz for hi-fi), as the command line does with libsoxr. The filter is
// linear-phase like the command line's, so the two differ in the last bits
// only. Every figure comes from the core (`core`, the WebAssembly module).
// It runs in the page's worker (worker.js).
'use strict';

const CpcdigiResampler = (core) => {
    const kSoundRate = core.Constants().soundRate;
    const kPassbandFraction = core.Constants().passbandFraction;
    const kStopbandDecibels = 100;
    // Kaiser's formulas for that attenuation: the window's shape and the
    // filter's length for the transition band.
    const kKaiserBeta = 0.1102 * (kStopbandDecibels - 8.7);
    const FilterSeconds = (band) =>
        (kStopbandDecibels - 8) / (2.285 * 2 * Math.PI * (band.stopband - band.passband));
    // Phases of the filter kept ready at most; a rate with more computes each
    // output's taps as it goes.
    const kMaxCachedPhases = 1024;
    // Outputs between two reports of progress.
    const kProgressStep = 4096;

    // The zeroth-order modified Bessel function, for the Kaiser window.
    function BesselI0(x) {
        let sum = 1;
        let term = 1;
        for (let k = 1; k < 64; ++k) {
            term *= (x / (2 * k)) * (x / (2 * k));
            sum += term;
            if (term < sum * 1e-17)
                break;
        }
        return sum;
    }

    function Gcd(a, b) {
        while (b)
            [a, b] = [b, a % b];
        return a;
    }

    // `mono` at `rate` resampled to `length` samples at `toRate`, band-limited
    // below `band`'s stopband (or below the lower rate's Nyquist frequency,
    // when that is lower). Output n is the filtered signal at n / toRate s;
    // samples before and after the sound are silence. `onProgress` (when
    // given) hears the share done, 0 to 1, now and then.
    function Resample(mono, rate, toRate, length, band, onProgress) {
        const scale = Math.min(1, Math.min(rate, toRate) / (2 * band.stopband));
        const cutoff = ((band.passband + band.stopband) / 2) * scale;
        const halfWidth = Math.ceil(
            (FilterSeconds(band) / scale / 2) * rate);  // taps each side, in input samples
        const gain = (2 * cutoff) / rate;
        const i0Beta = BesselI0(kKaiserBeta);
        const g = Gcd(rate, toRate);
        const phases = toRate / g;  // the distinct offsets of outputs between inputs
        const step = rate / g;      // input samples per `phases` outputs
        const cache = phases <= kMaxCachedPhases ? new Array(phases) : null;
        const taps = 2 * halfWidth;

        // Taps for an output at `fraction` of an input sample past input k0:
        // tap j weighs input k0 - halfWidth + 1 + j.
        function MakeTaps(fraction) {
            const h = new Float64Array(taps);
            for (let j = 0; j < taps; ++j) {
                const offset = fraction - (j - halfWidth + 1);  // in input samples
                const x = offset / halfWidth;
                if (x <= -1 || x >= 1)
                    continue;
                const t = (2 * cutoff * offset) / rate;
                const sinc = t === 0 ? 1 : Math.sin(Math.PI * t) / (Math.PI * t);
                h[j] = gain * sinc * (BesselI0(kKaiserBeta * Math.sqrt(1 - x * x)) / i0Beta);
            }
            return h;
        }

        const out = new Float32Array(length);
        const frames = mono.length;
        for (let n = 0; n < length; ++n) {
            if (onProgress && n % kProgressStep === 0)
                onProgress(n / length);
            // Input position n * rate / 8000, kept exact as a whole part and a phase.
            const k0 = Math.floor(n / phases) * step + Math.floor(((n % phases) * step) / phases);
            const phase = ((n % phases) * step) % phases;
            let h;
            if (cache) {
                h = cache[phase] || (cache[phase] = MakeTaps(phase / phases));
            } else {
                h = MakeTaps(phase / phases);
            }
            const first = k0 - halfWidth + 1;
            const from = Math.max(0, -first);
            const to = Math.min(taps, frames - first);
            let sum = 0;
            for (let j = from; j < to; ++j)
                sum += h[j] * mono[first + j];
            out[n] = sum;
        }
        return out;
    }

    // The band below `cutoffHertz`: the passband ends at the command line's
    // fraction of it, the stopband begins at it, more than 100 dB down.
    function Band(cutoffHertz) {
        return {passband: cutoffHertz * kPassbandFraction, stopband: cutoffHertz};
    }

    // `mono` at `rate` to `length` samples at 8 kHz, band-limited below
    // `cutoffHertz`, in the command line's steps: a band below half of 8 kHz
    // is reached by first resampling to twice the cutoff, whose filter
    // band-limits the sound, then going up to 8 kHz; a source at or below
    // twice the cutoff, or a band of all 8 kHz holds, goes in one step. The
    // steps matter at the ends, where the sound's last samples decide its peaks.
    // `onProgress` hears the share done of the step that band-limits, by far
    // the longer.
    function ResampleTo8k(mono, rate, length, cutoffHertz, onProgress) {
        const band = Band(cutoffHertz);
        const bandLimitedRate = 2 * cutoffHertz;
        if (bandLimitedRate >= kSoundRate || rate <= bandLimitedRate)
            return Resample(mono, rate, kSoundRate, length, band, onProgress);
        const banded = Resample(
            mono, rate, bandLimitedRate, core.LengthAtRate(mono.length, rate, bandLimitedRate),
            band, onProgress);
        return Resample(banded, bandLimitedRate, kSoundRate, length, band);
    }

    return {ResampleTo8k};
};
