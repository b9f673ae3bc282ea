// The browser page in Debian's Chromium, headless, driven by playwright-core:
// the disks it offers for download against the golden images and the command
// line's own, its refusals against the command line's words, the listing of
// an image against cpcdigi-preview's. Serves build/wasm/site from 127.0.0.1
// on a free port for the length of the run.
//
// Environment: CPCDIGI_SITE (default build/wasm/site), CPCDIGI_CLI_DIR (where
// cpcdigi and cpcdigi-preview are; default build/release), CHROMIUM (default
// /usr/bin/chromium), CPCDIGI_WEB_FILTER (a regular expression: only the
// cases whose names match), CPCDIGI_SCREENSHOT (the page after making the golden
// mode-1 disk; default build/wasm/web.png, docs/web.png for the README).

import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const kRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const kSite = path.resolve(process.env.CPCDIGI_SITE || path.join(kRoot, 'build/wasm/site'));
const kCliDir = path.resolve(process.env.CPCDIGI_CLI_DIR || path.join(kRoot, 'build/release'));
const kCpcdigi = path.join(kCliDir, 'cpcdigi');
const kPreview = path.join(kCliDir, 'cpcdigi-preview');
const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';
const kScreenshot =
    path.resolve(process.env.CPCDIGI_SCREENSHOT || path.join(kRoot, 'build/wasm/web.png'));
const kGolden = path.join(kRoot, 'tests/fixtures/golden');
const kWork = fs.mkdtempSync(path.join(os.tmpdir(), 'cpcdigi-web-'));

const kMaxSoundSize = 104536;
const kImageSize = 194816;

// ---- Files the cases use, made here with fixed contents.

function Golden(name) { return path.join(kGolden, name); }

function WriteFile(name, bytes) {
    const file = path.join(kWork, name);
    fs.writeFileSync(file, bytes);
    return file;
}

// A RIFF WAVE file of PCM frames: `frames` is an array of channel arrays of
// integer samples (unsigned for 8 bits, signed for 16).
function Wav(rate, bits, channels) {
    const count = channels[0].length;
    const bytesPerSample = bits / 8;
    const data = Buffer.alloc(count * channels.length * bytesPerSample);
    for (let i = 0; i < count; ++i) {
        for (let c = 0; c < channels.length; ++c) {
            const at = (i * channels.length + c) * bytesPerSample;
            if (bits === 8)
                data.writeUInt8(channels[c][i], at);
            else
                data.writeInt16LE(channels[c][i], at);
        }
    }
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(36 + data.length, 4);
    header.write('WAVE', 8);
    header.write('fmt ', 12);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);  // PCM
    header.writeUInt16LE(channels.length, 22);
    header.writeUInt32LE(rate, 24);
    header.writeUInt32LE(rate * channels.length * bytesPerSample, 28);
    header.writeUInt16LE(channels.length * bytesPerSample, 32);
    header.writeUInt16LE(bits, 34);
    header.write('data', 36);
    header.writeUInt32LE(data.length, 40);
    return Buffer.concat([header, data]);
}

function Tone(count, rate, parts, scale) {
    return Array.from(
        {length: count},
        (_, i) => Math.round(
            scale *
            parts.reduce(
                (sum, [hertz, level]) => sum + level * Math.sin((2 * Math.PI * hertz * i) / rate),
                0)));
}

// Raw unsigned 8-bit samples from a fixed linear congruential sequence over a tone.
function RawSound(length, seed) {
    const bytes = Buffer.alloc(length);
    let state = seed >>> 0;
    for (let i = 0; i < length; ++i) {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        const noise = (state >>> 24) / 8;
        bytes[i] = Math.max(
            0,
            Math.min(
                255, Math.round(128 + 90 * Math.sin((2 * Math.PI * 300 * i) / 8000) + noise - 16)));
    }
    return bytes;
}

// ---- The command line.

function RunTool(tool, args) {
    const run = spawnSync(tool, args, {cwd: kWork, encoding: 'utf8'});
    if (run.error)
        throw run.error;
    return run;
}

function CliDisk(mode, files, extra = []) {
    const image = path.join(kWork, `cli-${process.hrtime.bigint()}.dsk`);
    const run = RunTool(kCpcdigi, [...extra, String(mode), image, ...files]);
    if (run.status !== 0)
        throw new Error(`cpcdigi failed (${run.status}): ${run.stdout}${run.stderr}`);
    return fs.readFileSync(image);
}

function CliListing(image) {
    const run = RunTool(kPreview, [image]);
    if (run.status !== 0)
        throw new Error(`cpcdigi-preview failed: ${run.stderr}`);
    return run.stdout;
}

// ---- The server: the site's files, nothing else.

const kTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.png': 'image/png'
};

function StartServer() {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.join(kSite, name.endsWith('/') ? name + 'index.html' : name);
        if (!file.startsWith(kSite + path.sep) || !fs.existsSync(file) ||
            !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(
            200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- The page.

let browser;
let base;
const problems = [];  // console errors and requests outside the site, from every page

async function OpenPage(viewport = {
    width: 900,
    height: 1000
}) {
    const context = await browser.newContext({viewport, acceptDownloads: true});
    const page = await context.newPage();
    page.on('console', (message) => {
        if (message.type() === 'error')
            problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(base + '/') && !url.startsWith('blob:') && !url.startsWith('data:')) {
            problems.push(`request outside the site: ${url}`);
        }
    });
    await page.goto(base + '/');
    await page.waitForSelector('body[data-ready="true"]');
    page.closeAll = () => context.close();
    return page;
}

async function AddSounds(page, files) {
    const before = await page.locator('#sound-list li').count();
    await page.setInputFiles('#sound-files', files);
    await page.waitForFunction(
        (count) => document.querySelectorAll('#sound-list li').length === count &&
            !document.getElementById('reading').textContent,
        before + files.length, {timeout: 60000});
}

async function SoundNames(page) { return page.locator('#sound-list li .name').allTextContents(); }

async function MakeAndDownload(page) {
    await page.click('#make-disk');
    await page.waitForSelector('#download-disk');
    const [download] =
        await Promise.all([page.waitForEvent('download'), page.click('#download-disk')]);
    return {bytes: fs.readFileSync(await download.path()), name: download.suggestedFilename()};
}

async function Refusal(page) {
    const refusal = page.locator('#messages .refusal');
    return (await refusal.count()) ? (await refusal.textContent()) : '';
}

// ---- Checks.

function Fail(message) { throw new Error(message); }

function Expect(condition, message) {
    if (!condition)
        Fail(message);
}

function ExpectEqual(actual, expected, what) {
    if (actual !== expected)
        Fail(`${what}:\n  got      ${JSON.stringify(actual)}\n  expected ${
            JSON.stringify(expected)}`);
}

function HexAround(bytes, at) {
    const from = Math.max(0, at - 8);
    return [...bytes.subarray(from, from + 16)]
        .map((b) => b.toString(16).padStart(2, '0'))
        .join(' ');
}

function ExpectSameBytes(actual, expected, what) {
    if (Buffer.compare(actual, expected) === 0)
        return;
    let at = 0;
    while (at < Math.min(actual.length, expected.length) && actual[at] === expected[at])
        ++at;
    Fail(
        `${what}: ${actual.length} bytes against ${expected.length}, first difference at ${at}:\n` +
        `  got      ${HexAround(actual, at)}\n  expected ${HexAround(expected, at)}`);
}

// ---- The cases.

const cases = [];
function Case(name, run) { cases.push({name, run}); }

const kGoldenRuns = [
    {
        image: 'single.dsk',
        mode: 1,
        sounds: ['beep.raw'],
        screen: ['Loading...', 'To play the sound, type: GOSUB 600']
    },
    {
        image: 'mode1.dsk',
        mode: 1,
        sounds: ['low.raw', 'mid.raw', 'high.raw'],
        screen: [
            'To load sound 1, type: GOSUB 601', 'To load sound 2, type: GOSUB 602',
            'To load sound 3, type: GOSUB 603', '', 'To play sound 1, type: GOSUB 701',
            'To play sound 2, type: GOSUB 702', 'To play sound 3, type: GOSUB 703'
        ]
    },
    {
        image: 'mode2.dsk',
        mode: 2,
        sounds: ['low.raw', 'mid.raw', 'high.raw'],
        screen: [
            'Loading sounds...', 'To play sound 1, type: GOSUB 601',
            'To play sound 2, type: GOSUB 602', 'To play sound 3, type: GOSUB 603'
        ]
    },
    {
        image: 'hifi.dsk',
        mode: 2,
        hifi: true,
        sounds: ['low.raw', 'mid.raw', 'high.raw'],
        screen: [
            'Hi-fi sounds: three channels, 8000 samples a second.', 'Loading sounds...',
            'To play sound 1, type: GOSUB 601', 'To play sound 2, type: GOSUB 602',
            'To play sound 3, type: GOSUB 603'
        ]
    },
];

for (const run of kGoldenRuns) {
    Case(
        `golden ${run.image}: the download is the golden image, the screen the loader's lines`,
        async () => {
            const page = await OpenPage();
            await AddSounds(page, run.sounds.map(Golden));
            ExpectEqual(
                (await SoundNames(page)).join(','), run.sounds.join(','), 'sounds in disk order');
            await page.check(`#mode-${run.mode}`);
            if (run.hifi)
                await page.check('#hifi');
            const disk = await MakeAndDownload(page);
            ExpectEqual(disk.name, 'cpcdigi.dsk', 'default name of the download');
            ExpectSameBytes(disk.bytes, fs.readFileSync(Golden(run.image)), run.image);
            ExpectEqual(
                await page.locator('#screen').textContent(), run.screen.join('\n'),
                'the loader\'s lines');
            if (run.image === 'mode1.dsk') {
                // The whole page in the window, so that the player bar rests at its foot.
                const height = await page.evaluate(() => document.documentElement.scrollHeight);
                await page.setViewportSize({width: 900, height});
                await page.screenshot({path: kScreenshot});
            }
            await page.closeAll();
        });
}

Case(
    'reordered and removed sounds, by keyboard, give the golden mode-2 image under the name typed',
    async () => {
        const page = await OpenPage();
        await AddSounds(
            page, [Golden('high.raw'), Golden('beep.raw'), Golden('low.raw'), Golden('mid.raw')]);
        // high, beep, low, mid -> low, mid, high: remove beep, then move high down twice.
        await page.getByRole('button', {name: 'Remove beep.raw'}).focus();
        await page.keyboard.press('Enter');
        await page.getByRole('button', {name: 'Move high.raw down'}).focus();
        await page.keyboard.press('Enter');
        // The focus stays with the sound that moved, so a second Enter moves it on.
        await page.keyboard.press('Enter');
        ExpectEqual(
            (await SoundNames(page)).join(','), 'low.raw,mid.raw,high.raw',
            'order after the moves');
        await page.check('#mode-2');
        await page.fill('#disk-name', 'effects.dsk');
        const disk = await MakeAndDownload(page);
        ExpectEqual(disk.name, 'effects.dsk', 'name of the download');
        ExpectSameBytes(disk.bytes, fs.readFileSync(Golden('mode2.dsk')), 'mode2.dsk');
        await page.closeAll();
    });

Case(
    'an unsigned 8-bit mono 8 kHz WAV is taken byte for byte, as the command line takes it',
    async () => {
        const wav = WriteFile('plain8.wav', Wav(8000, 8, [Array.from(RawSound(5001, 7))]));
        const page = await OpenPage();
        await AddSounds(page, [wav]);
        const disk = await MakeAndDownload(page);
        ExpectSameBytes(disk.bytes, CliDisk(1, [wav]), 'the command line\'s image of plain8.wav');
        await page.closeAll();
    });

// Stereo at 22,050 Hz, the channels different, with a tone above 2 kHz that
// both must filter out; as a WAV, and made by sox into FLAC (lossless) and
// Ogg Vorbis. The browser's decoding and this page's resampler differ from
// libsndfile and libsoxr in rounding only: the 4-bit levels may differ by one
// step in a few places, nowhere by more. Chromium's Vorbis decoder drops the
// last partial block of the stream, so that sound comes out up to 2,048
// frames short; only its length is checked.
const kDecodedTolerance = {
    maxLevelStep: 1,
    maxChangedShare: 0.05
};
const kVorbisBlockFrames = 2048;
const kDecodedRuns = [
    {file: 'chord.wav', keepLevel: false},
    {file: 'chord.wav', keepLevel: true},
    {file: 'chord.flac', keepLevel: false},
    {file: 'chord.ogg', keepLevel: false, shortBy: kVorbisBlockFrames},
    {file: 'chord.wav', keepLevel: false, hifi: true},
];

function SoundSize(listing) { return Number(listing.match(/^SOUND {3}\.SND +(\d+) bytes/)[1]); }

// Hi-fi: the page's sound against the command line's, both band-limited
// below 4 kHz (the 3.1 kHz tone kept). Each byte is one of 256 levels in order
// of loudness; the converter picks sequences, so a small difference in the
// input may move a level by a few steps: 3.6% of them move, by up to 9 steps.
// Band-limited below 2 kHz instead, 77% would move, by up to 115 steps.
const kHifiTolerance = {
    maxLevelSteps: 12,
    maxChangedShare: 0.1
};

Case(
    `decoded sounds: the same listing as the command line's, every level within ${
        kDecodedTolerance.maxLevelStep} step, ` +
        `at most ${kDecodedTolerance.maxChangedShare * 100}% of them changed`,
    async () => {
        const rate = 22050;
        const count = Math.round(rate * 0.8);
        const left = Tone(count, rate, [[440, 0.5], [3100, 0.3]], 32767);
        const right = Tone(count, rate, [[660, 0.4], [880, 0.2]], 32767);
        const wav = WriteFile('chord.wav', Wav(rate, 16, [left, right]));
        for (const extension of ['flac', 'ogg']) {
            const sox = RunTool('sox', [wav, path.join(kWork, `chord.${extension}`)]);
            Expect(sox.status === 0, `sox could not write chord.${extension}: ${sox.stderr}`);
        }
        const packed = Math.floor(Math.round((count * 8000) / rate) / 4);
        for (const {file, keepLevel, shortBy, hifi} of kDecodedRuns) {
            const what = `${file}${keepLevel ? ' with keep-level' : ''}${hifi ? ' in hi-fi' : ''}`;
            const sound = path.join(kWork, file);
            const page = await OpenPage();
            await AddSounds(page, [sound]);
            if (keepLevel)
                await page.check('#keep-level');
            if (hifi)
                await page.check('#hifi');
            const disk = await MakeAndDownload(page);
            const cli = CliDisk(
                1, [sound], [...(keepLevel ? ['--keep-level'] : []), ...(hifi ? ['--hifi'] : [])]);
            const pageListing = CliListing(WriteFile(`page-${what}.dsk`, disk.bytes));
            const cliListing = CliListing(WriteFile(`cli-${what}.dsk`, cli));
            if (shortBy) {
                const missing = SoundSize(cliListing) - SoundSize(pageListing);
                console.log(`  ${what}: ${missing} packed bytes short of the command line's`);
                Expect(
                    missing >= 0 && missing <= Math.ceil((shortBy * 8000) / rate / 4),
                    `${what}: ${SoundSize(pageListing)} bytes against the command line's ${
                        SoundSize(cliListing)}`);
                await page.closeAll();
                continue;
            }
            ExpectEqual(
                pageListing, cliListing,
                `${what}: listing of the page's image against the command line's`);
            if (hifi) {
                const start = 256 + 256 + 2 * 512 + 128;  // block 2, after its header
                const samples = Math.round((count * 8000) / rate);
                let changed = 0;
                let largest = 0;
                for (let i = start; i < start + samples; ++i) {
                    const steps = Math.abs(disk.bytes[i] - cli[i]);
                    largest = Math.max(largest, steps);
                    changed += steps > 0 ? 1 : 0;
                }
                console.log(`  ${what}: ${changed} of ${samples} levels differ, by at most ${
                    largest} steps`);
                Expect(
                    largest <= kHifiTolerance.maxLevelSteps &&
                        changed / samples <= kHifiTolerance.maxChangedShare,
                    `${what}: ${changed} of ${samples} levels differ, by at most ${largest}`);
                await page.closeAll();
                continue;
            }
            let changed = 0;
            for (let i = 0; i < cli.length; ++i) {
                if (disk.bytes[i] === cli[i])
                    continue;
                const high = Math.abs((disk.bytes[i] >> 4) - (cli[i] >> 4));
                const low = Math.abs((disk.bytes[i] & 15) - (cli[i] & 15));
                Expect(
                    high <= kDecodedTolerance.maxLevelStep && low <= kDecodedTolerance.maxLevelStep,
                    `${what}: byte ${i} is ${HexAround(disk.bytes, i)}, the command line's ${
                        HexAround(cli, i)}`);
                ++changed;
            }
            const share = changed / packed;
            console.log(`  ${what}: ${changed} of ${packed} packed bytes differ (${
                (share * 100).toFixed(2)}%)`);
            Expect(
                share <= kDecodedTolerance.maxChangedShare,
                `${what}: ${changed} of ${packed} packed bytes differ`);
            await page.closeAll();
        }
    });

// Each row: the sounds (name and contents), the mode, the command line's words.
const kRefusals = [
    {what: 'too short', mode: 1, sounds: [['tiny.raw', Buffer.from([1, 2, 3])]]},
    {
        what: 'too short, decoded',
        mode: 1,
        sounds: [['click.wav', Wav(8000, 16, [[0, 1000, -1000]])]]
    },
    {
        what: 'too large in mode 1',
        mode: 1,
        sounds: [['a.raw', RawSound(100, 1)], ['big.raw', RawSound(kMaxSoundSize + 1, 2)]]
    },
    {
        what: 'too long, decoded, in mode 1',
        mode: 1,
        sounds: [['long.wav', Wav(8000, 16, [Tone(8000 * 14, 8000, [[200, 0.5]], 32767)])]]
    },
    {
        what: 'the mode-1 total',
        mode: 1,
        sounds: Array.from({length: 7}, (_, i) => [`part${i + 1}.raw`, RawSound(kMaxSoundSize, i)])
    },
    {
        what: 'the mode-2 total',
        mode: 2,
        sounds: [['one.raw', RawSound(60000, 3)], ['two.raw', RawSound(60000, 4)]]
    },
    {
        what: 'hi-fi too long in mode 1',
        mode: 1,
        hifi: true,
        sounds: [['a.raw', RawSound(100, 1)], ['long.raw', RawSound(25469, 2)]]
    },
    {
        what: 'hi-fi together too long in mode 2',
        mode: 2,
        hifi: true,
        sounds: [['one.raw', RawSound(20000, 3)], ['two.raw', RawSound(5469, 4)]]
    },
    {
        what: 'does not fit with 64 sounds',
        mode: 2,
        sounds: Array.from(
            {length: 64}, (_, i) => [`s${String(i + 1).padStart(2, '0')}.raw`, RawSound(4, i)])
    },
];

for (const row of kRefusals) {
    Case(`refusal, ${row.what}: the command line's words in #messages, and no disk`, async () => {
        const dir = fs.mkdtempSync(path.join(kWork, 'refusal-'));
        const files = row.sounds.map(([name, bytes]) => {
            const file = path.join(dir, name);
            fs.writeFileSync(file, bytes);
            return file;
        });
        const cli = spawnSync(
            kCpcdigi,
            [
                ...(row.hifi ? ['--hifi'] : []), String(row.mode), 'out.dsk',
                ...row.sounds.map(([name]) => name)
            ],
            {cwd: dir, encoding: 'utf8'});
        ExpectEqual(cli.status, 2, `the command line's exit status (${cli.stdout}${cli.stderr})`);
        const expected = cli.stdout.replace(/\n$/, '');
        const page = await OpenPage();
        await page.check(`#mode-${row.mode}`);
        if (row.hifi)
            await page.check('#hifi');
        await AddSounds(page, files);
        ExpectEqual(await Refusal(page), expected, 'the live refusal');
        await page.click('#make-disk');
        ExpectEqual(await Refusal(page), expected, 'the refusal of Make disk');
        ExpectEqual(await page.locator('#download-disk').count(), 0, 'download links');
        await page.closeAll();
    });
}

Case(
    'the gauge follows the sounds: entries, kB and mode-2 memory as the command line counts them',
    async () => {
        const page = await OpenPage();
        await AddSounds(page, [Golden('low.raw'), Golden('mid.raw'), Golden('high.raw')]);
        // cpcdigi -v words the same count: "Disk: N of 64 directory entries, U kB used, ..."
        const verbose = RunTool(kCpcdigi, [
            '-v', '2', path.join(kWork, 'gauge.dsk'), Golden('low.raw'), Golden('mid.raw'),
            Golden('high.raw')
        ]);
        const [, entries, used] =
            verbose.stdout.match(/Disk: (\d+) of 64 directory entries, (\d+) kB used/);
        await page.check('#mode-2');
        ExpectEqual(
            await page.locator('#gauge-entries-text').textContent(), `${entries} of 64`, 'entries');
        ExpectEqual(
            await page.locator('#gauge-space-text').textContent(), `${used} of 178 kB`, 'space');
        ExpectEqual(
            await page.locator('#gauge-memory-text').textContent(), '5,137 of 104,536 bytes',
            'memory (1,000 + 1,537 + 2,600)');
        await page.check('#mode-1');
        Expect(
            await page.locator('#gauge-memory-row').isHidden(),
            'the memory gauge shows in mode 2 only');
        ExpectEqual(
            await page.locator('#sound-list li').nth(1).locator('.details').textContent(),
            '0.19 s, 512 bytes on the disk',
            'the row of mid.raw (1,537 samples: 384 packed bytes and the header)');
        await page.closeAll();
    });

Case(
    'the golden mode-2 image opened lists as cpcdigi-preview lists it, and its sounds play',
    async () => {
        const page = await OpenPage();
        await page.setInputFiles('#open-disk', Golden('mode2.dsk'));
        await page.waitForFunction(() => document.getElementById('listing').textContent !== '');
        ExpectEqual(
            await page.locator('#listing').textContent(), CliListing(Golden('mode2.dsk')),
            'listing');
        const buttons = page.locator('#disk-sounds button');
        ExpectEqual(await buttons.count(), 3, 'sounds to listen to');
        await buttons.nth(2).click();
        await page.waitForFunction(() => {
            const player = document.getElementById('player');
            return !player.paused && player.currentTime > 0;
        });
        // SOUND-03.SND: 650 packed bytes of 505 µs.
        const duration = await page.evaluate(() => document.getElementById('player').duration);
        Expect(Math.abs(duration - 650 * 505e-6) < 0.001, `the rendered sound lasts ${duration} s`);
        await page.closeAll();
    });

Case(
    'a broken image is refused with the reader\'s reason, as cpcdigi-preview gives it',
    async () => {
        const broken =
            WriteFile('broken.dsk', fs.readFileSync(Golden('mode1.dsk')).subarray(0, 100000));
        const cli = RunTool(kPreview, [broken]);
        const page = await OpenPage();
        await page.setInputFiles('#open-disk', broken);
        await page.waitForFunction(() => document.getElementById('open-error').textContent !== '');
        const shown = await page.locator('#open-error').textContent();
        ExpectEqual(
            `cpcdigi-preview: '${broken}' ${shown.slice(shown.indexOf(' ') + 1)}\n`, cli.stderr,
            'the reason');
        ExpectEqual(await page.locator('#listing').textContent(), '', 'listing');
        await page.closeAll();
    });

Case(
    'listen: the original as given and the CPC\'s rendering, each as long as it should be',
    async () => {
        const page = await OpenPage();
        await AddSounds(page, [Golden('beep.raw')]);
        const durationAfter = async (name) => {
            await page.getByRole('button', {name}).click();
            await page.waitForFunction(
                () => document.getElementById('player').readyState >= 1 &&
                    !document.getElementById('player').paused);
            return page.evaluate(() => document.getElementById('player').duration);
        };
        const original = await durationAfter('Listen to beep.raw as given');
        Expect(Math.abs(original - 2002 / 8000) < 0.001, `the original lasts ${original} s`);
        const cpc = await durationAfter('Listen to beep.raw as the CPC plays it');
        Expect(
            Math.abs(cpc - 500 * 505e-6) < 0.001,
            `the CPC's rendering lasts ${cpc} s`);  // 2,002 / 4 packed bytes
        await page.closeAll();
    });

Case('a file dropped on the page joins the list after the others', async () => {
    const page = await OpenPage();
    await AddSounds(page, [Golden('low.raw')]);
    const beep = [...fs.readFileSync(Golden('beep.raw'))];
    await page.evaluate((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'beep.raw'));
        document.getElementById('drop-zone')
            .dispatchEvent(
                new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, beep);
    await page.waitForFunction(() => document.querySelectorAll('#sound-list li').length === 2);
    ExpectEqual((await SoundNames(page)).join(','), 'low.raw,beep.raw', 'sounds in disk order');
    ExpectEqual(
        await page.locator('#sound-list li').nth(1).locator('.details').textContent(),
        '0.25 s, 628 bytes on the disk',
        'the row of beep.raw (2,002 samples: 500 packed bytes and the header)');
    await page.closeAll();
});

Case('at 360 px wide nothing scrolls sideways, and every control has a name', async () => {
    const page = await OpenPage({width: 360, height: 740});
    await AddSounds(page, [Golden('low.raw'), Golden('mid.raw')]);
    await page.check('#mode-2');
    await MakeAndDownload(page);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    Expect(width <= 360, `the page is ${width} px wide`);
    const unnamed = await page.evaluate(
        () => [...document.querySelectorAll('input, button, a, audio, meter')]
                  .filter(
                      (element) => !(element.labels && element.labels.length) &&
                          !element.getAttribute('aria-label') &&
                          !element.getAttribute('aria-labelledby') && !element.textContent.trim())
                  .map((element) => element.id || element.outerHTML.slice(0, 60)));
    ExpectEqual(unnamed.join(', '), '', 'controls without a name');
    await page.closeAll();
});

Case(
    'time from page load to a downloaded disk: three sounds of 104,536 bytes in mode 1, as the command line makes it',
    async () => {
        const files =
            [1, 2, 3].map((i) => WriteFile(`longest${i}.raw`, RawSound(kMaxSoundSize, 100 + i)));
        const start = performance.now();
        const page = await OpenPage();
        await AddSounds(page, files);
        const disk = await MakeAndDownload(page);
        const elapsed = performance.now() - start;
        // The page's own clock starts at its navigation: no browser context, no test driver.
        const inPage = await page.evaluate(() => performance.now());
        console.log(`  page load to downloaded disk: ${elapsed.toFixed(0)} ms (${
            inPage.toFixed(0)} ms of it from the page's navigation)`);
        ExpectEqual(disk.bytes.length, kImageSize, 'image size');
        ExpectSameBytes(disk.bytes, CliDisk(1, files), 'the command line\'s image');
        await page.closeAll();
    });

Case('no console errors and no request outside the site, on any page above', async () => {
    ExpectEqual(problems.join('\n'), '', 'problems');
});

// ---- The run.

function SiteSize() {
    return fs.readdirSync(kSite).reduce(
        (sum, name) => sum + fs.statSync(path.join(kSite, name)).size, 0);
}

async function Main() {
    for (const tool
             of [kCpcdigi, kPreview, kChromium, '/usr/bin/sox', path.join(kSite, 'index.html')]) {
        if (!fs.existsSync(tool)) {
            console.error(`missing: ${tool}`);
            console.log('0 passed, 1 failed');
            process.exit(1);
        }
    }
    const server = await StartServer();
    base = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch(
        {executablePath: kChromium, args: ['--autoplay-policy=no-user-gesture-required']});
    console.log(`site: ${SiteSize()} bytes in ${fs.readdirSync(kSite).length} files`);
    let passed = 0;
    let failed = 0;
    const filter =
        process.env.CPCDIGI_WEB_FILTER ? new RegExp(process.env.CPCDIGI_WEB_FILTER) : null;
    for (const {name, run} of cases) {
        if (filter && !filter.test(name))
            continue;
        try {
            await run();
            ++passed;
            console.log(`ok: ${name}`);
        } catch (error) {
            ++failed;
            console.log(`FAILED: ${name}\n  ${
                String(error && error.stack || error).replace(/\n/g, '\n  ')}`);
        }
    }
    await browser.close();
    server.close();
    fs.rmSync(kWork, {recursive: true, force: true});
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

Main();
