// The browser page in Debian's Chromium, headless, driven by playwright-core:
// the disks and tapes it offers for download against the golden images and
// the command line's own, its refusals and reports against the command line's
// words, the listing of an image against cpcdigi-preview's, the waveforms'
// pixels, the progress shown for long work, and the time from the sounds to a
// downloaded disk. Serves build/wasm/site from 127.0.0.1 on a free port for
// the length of the run; the single-file page (cpcdigi.html in that folder)
// is opened from the disk, through file://.
//
// Environment: CPCDIGI_SITE (default build/wasm/site), CPCDIGI_CLI_DIR (where
// cpcdigi and cpcdigi-preview are; default build/release), CHROMIUM (default
// /usr/bin/chromium), FIREFOX (default /usr/bin/firefox-esr, for the single
// file in Firefox), CPCDIGI_WEB_FILTER (a regular expression: only the
// cases whose names match), CPCDIGI_SCREENSHOT (the page 1280 px wide after
// making the golden mode-1 disk; default build/wasm/web-1280.png,
// docs/web.png for the README). The page 360 px wide goes to
// build/wasm/web-360.png.

import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';
import {ws as WebSocket} from 'playwright-core/lib/utilsBundle';

const kRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const kSite = path.resolve(process.env.CPCDIGI_SITE || path.join(kRoot, 'build/wasm/site'));
const kCliDir = path.resolve(process.env.CPCDIGI_CLI_DIR || path.join(kRoot, 'build/release'));
const kCpcdigi = path.join(kCliDir, 'cpcdigi');
const kPreview = path.join(kCliDir, 'cpcdigi-preview');
const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';
const kFirefox = process.env.FIREFOX || '/usr/bin/firefox-esr';
const kSinglePage = path.join(kSite, 'cpcdigi.html');
const kSinglePageUrl = pathToFileURL(kSinglePage).href;
const kScreenshotDir = path.dirname(kSite);
// A relative CPCDIGI_SCREENSHOT is taken from the repository's root, as
// tests/web/run, which runs this file from tests/web, is run there.
const kScreenshot = path.resolve(
    kRoot, process.env.CPCDIGI_SCREENSHOT || path.join(kScreenshotDir, 'web-1280.png'));
const kNarrowScreenshot = path.join(kScreenshotDir, 'web-360.png');
// Each form of the page stays smaller than this, in bytes.
const kMaxPageBytes = 400 * 1024;
const kGolden = path.join(kRoot, 'tests/fixtures/golden');
const kWork = fs.mkdtempSync(path.join(os.tmpdir(), 'cpcdigi-web-'));

const kMaxSoundSize = 104536;
const kImageSize = 194816;
// A laptop's window and a phone's.
const kViewports = [{width: 1280, height: 800}, {width: 360, height: 740}];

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

// The page in a context of its own: the site as served, or with `url` the
// single-file page (kSinglePageUrl).
async function OpenPage(
    viewport = {
        width: 900,
        height: 1000
    },
    url = base + '/') {
    const context = await browser.newContext({viewport, acceptDownloads: true});
    const page = await context.newPage();
    page.on('console', (message) => {
        if (message.type() === 'error')
            problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('request', (request) => {
        const asked = request.url();
        if (!asked.startsWith(base + '/') && asked !== kSinglePageUrl &&
            !asked.startsWith('blob:') && !asked.startsWith('data:')) {
            problems.push(`request outside the site: ${asked}`);
        }
    });
    await page.goto(url);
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

// The hint line after the refusal, or ''.
async function RefusalHint(page) {
    const hint = page.locator('#messages .refusal-hint');
    return (await hint.count()) ? (await hint.textContent()) : '';
}

// The lines of #messages of one class ('note', 'refusal', 'warning', ...).
async function Messages(page, kind) {
    return page.locator(`#messages p.${kind}`).allTextContents();
}

// The element is wholly in the window, above the player's bar.
async function ExpectInView(page, selector, what) {
    const box = await page.locator(selector).boundingBox();
    const barTop =
        await page.evaluate(() => document.querySelector('footer').getBoundingClientRect().top);
    Expect(
        box && box.y >= -0.5 && box.y + box.height <= barTop + 0.5,
        `${what} at ${box && box.y} to ${
            box && box.y + box.height} px, the view above the player's bar ends at ${barTop}`);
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
    {
        image: 'hifi128k.dsk',
        mode: 2,
        hifi: true,
        hifi128k: true,
        sounds: ['bank.raw', 'span.raw', 'low.raw'],
        // What a 128 KB CPC prints: not the refusal after the check's ELSE.
        screen: [
            'Long hi-fi sounds for 128 KB: three channels, 8000 samples a second.',
            'Loading sounds...', 'To play sound 1, type: GOSUB 601',
            'To play sound 2, type: GOSUB 602', 'To play sound 3, type: GOSUB 603'
        ]
    },
];

// What `cpcdigi -v` prints for the same run, the sounds (in `folder`) named
// as the page names them.
function CliReport(mode, sounds, image, extra = [], folder = kGolden) {
    const run = spawnSync(
        kCpcdigi, ['-v', ...extra, String(mode), path.join(kWork, image), ...sounds],
        {cwd: folder, encoding: 'utf8'});
    if (run.status !== 0)
        throw new Error(`cpcdigi -v failed (${run.status}): ${run.stdout}${run.stderr}`);
    fs.rmSync(path.join(kWork, image));
    return run.stdout;
}

// "What next?" shows the steps for the medium made, naming the files downloaded.
async function ExpectNextSteps(page, medium, names) {
    Expect(await page.locator('#next-steps').isVisible(), '"What next?" shows');
    Expect(
        await page.locator(`#next-steps [data-steps-for="${medium}"]`).isVisible(),
        `the steps for a ${medium}`);
    ExpectEqual(
        (await page.locator('#next-steps [data-image-name]:visible').allTextContents()).join(','),
        names.join(','), 'the files the steps name');
}

// The golden images from both forms of the page: the site as served, and the
// single file opened from the disk.
for (const form of ['site', 'single file']) {
    for (const run of kGoldenRuns) {
        Case(
            `golden ${run.image}, ${form}: the download is the golden image, the screen the ` +
                'loader\'s lines, the report -v\'s',
            async () => {
                const page =
                    await OpenPage(undefined, form === 'site' ? undefined : kSinglePageUrl);
                await AddSounds(page, run.sounds.map(Golden));
                ExpectEqual(
                    (await SoundNames(page)).join(','), run.sounds.join(','),
                    'sounds in disk order');
                await page.check(`#mode-${run.mode}`);
                if (run.hifi)
                    await page.check('#hifi');
                if (run.hifi128k)
                    await page.check('#hifi-128k');
                const disk = await MakeAndDownload(page);
                ExpectEqual(disk.name, 'cpcdigi.dsk', 'default name of the download');
                ExpectSameBytes(disk.bytes, fs.readFileSync(Golden(run.image)), run.image);
                ExpectEqual(
                    await page.locator('#screen').textContent(), run.screen.join('\n'),
                    'the loader\'s lines');
                const options =
                    [...(run.hifi ? ['--hifi'] : []), ...(run.hifi128k ? ['--128k'] : [])];
                ExpectEqual(
                    await page.locator('#report').textContent(),
                    CliReport(run.mode, run.sounds, 'report.dsk', options), 'the report, as -v\'s');
                await ExpectNextSteps(page, 'disk', ['cpcdigi.dsk']);
                await page.closeAll();
            });
    }
}

// The command line's tape, and the tape's sound it writes with --tape-wav.
function CliTape(mode, files, extra = []) {
    const stem = path.join(kWork, `cli-${process.hrtime.bigint()}`);
    const run = RunTool(
        kCpcdigi, [...extra, '--tape-wav', `${stem}.wav`, String(mode), `${stem}.cdt`, ...files]);
    if (run.status !== 0)
        throw new Error(`cpcdigi failed (${run.status}): ${run.stdout}${run.stderr}`);
    return {tape: fs.readFileSync(`${stem}.cdt`), wav: fs.readFileSync(`${stem}.wav`)};
}

async function DownloadTapeWav(page) {
    const [download] =
        await Promise.all([page.waitForEvent('download'), page.click('#download-tape-wav')]);
    return {bytes: fs.readFileSync(await download.path()), name: download.suggestedFilename()};
}

// The tape chosen: the download is the command line's tape (the golden one at
// 2000 baud), the tape's sound its --tape-wav, the screen the tape loader's.
const kTapeRuns = [
    {
        golden: 'mode1.cdt',
        mode: 1,
        screen: [
            'To load sound 1, type: GOSUB 601', 'To load sound 2, type: GOSUB 602',
            'To load sound 3, type: GOSUB 603',
            'The tape runs forward: each GOSUB finds its sound further along it.',
            'To load an earlier sound again, rewind the tape, then type its GOSUB.', '',
            'To play sound 1, type: GOSUB 701', 'To play sound 2, type: GOSUB 702',
            'To play sound 3, type: GOSUB 703'
        ]
    },
    {golden: 'hifi.cdt', mode: 2, hifi: true},
    {mode: 2, baud: 1000},
];

for (const run of kTapeRuns) {
    Case(
        `tape ${run.golden || `at ${run.baud} baud`}: the command line's tape and its sound`,
        async () => {
            const files = ['low.raw', 'mid.raw', 'high.raw'].map(Golden);
            const page = await OpenPage();
            await AddSounds(page, files);
            await page.check(`#mode-${run.mode}`);
            if (run.hifi)
                await page.check('#hifi');
            await page.check('#medium-tape');
            Expect(
                await page.locator('[data-gauge="length"]').isVisible(),
                'the tape length gauge shows');
            Expect(
                await page.locator('[data-gauge="entries"]').isHidden(),
                'the directory gauge hides');
            if (run.baud)
                await page.selectOption('#tape-speed', String(run.baud));
            const tape = await MakeAndDownload(page);
            ExpectEqual(tape.name, 'cpcdigi.cdt', 'name of the download');
            const options = [
                ...(run.hifi ? ['--hifi'] : []), ...(run.baud ? ['--baud', String(run.baud)] : [])
            ];
            const cli = CliTape(run.mode, files, options);
            ExpectSameBytes(tape.bytes, cli.tape, 'the command line\'s tape');
            if (run.golden)
                ExpectSameBytes(tape.bytes, fs.readFileSync(Golden(run.golden)), run.golden);
            const wav = await DownloadTapeWav(page);
            ExpectEqual(wav.name, 'cpcdigi.wav', 'name of the tape\'s sound');
            ExpectSameBytes(wav.bytes, cli.wav, 'the command line\'s --tape-wav');
            ExpectEqual(
                await page.locator('#screen-command').textContent(), 'RUN"', 'how the tape loads');
            ExpectEqual(
                await page.locator('#report').textContent(),
                CliReport(run.mode, ['low.raw', 'mid.raw', 'high.raw'], 'report.cdt', options),
                'the report, as -v\'s');
            await ExpectNextSteps(page, 'tape', ['cpcdigi.cdt', 'cpcdigi.wav']);
            if (run.screen)
                ExpectEqual(
                    await page.locator('#screen').textContent(), run.screen.join('\n'),
                    'the loader\'s lines');
            await page.closeAll();
        });
}

Case(
    'the golden hi-fi tape opened lists as cpcdigi-preview lists it, and its sounds play',
    async () => {
        const page = await OpenPage();
        await page.setInputFiles('#open-disk', Golden('hifi.cdt'));
        await page.waitForFunction(() => document.getElementById('listing').textContent !== '');
        ExpectEqual(
            await page.locator('#listing').textContent(), CliListing(Golden('hifi.cdt')),
            'listing');
        const buttons = page.locator('#disk-sounds button');
        ExpectEqual(await buttons.count(), 3, 'sounds to listen to (not the player)');
        await buttons.nth(2).click();
        await page.waitForFunction(() => {
            const player = document.getElementById('player');
            return !player.paused && player.currentTime > 0;
        });
        // SOUND-03.HFI: 2,600 samples of 125 µs.
        const duration = await page.evaluate(() => document.getElementById('player').duration);
        Expect(
            Math.abs(duration - 2600 * 125e-6) < 0.001, `the rendered sound lasts ${duration} s`);
        // A tape cut short is refused with the reader's words.
        const broken =
            WriteFile('broken.cdt', fs.readFileSync(Golden('hifi.cdt')).subarray(0, 6000));
        const cli = RunTool(kPreview, [broken]);
        await page.setInputFiles('#open-disk', broken);
        await page.waitForFunction(() => document.getElementById('open-error').textContent !== '');
        const shown = await page.locator('#open-error').textContent();
        ExpectEqual(
            `cpcdigi-preview: '${broken}' ${shown.slice(shown.indexOf(' ') + 1)}\n`, cli.stderr,
            'the reason');
        await page.closeAll();
    });

Case(
    'another tool\'s tape and a SYSTEM disk list as cpcdigi-preview lists them',
    async () => {
        const page = await OpenPage();
        // A tape of a custom loader's records, and a SYSTEM disk as cpmtools
        // and libdsk make it (tests/app/preview_test.cpp makes the same).
        const tape = path.join(kRoot, 'tests/fixtures/others/custom_loader.cdt');
        const raw = WriteFile('system.img', Buffer.alloc(40 * 9 * 512, 0xE5));
        const file = WriteFile('NOTE.TXT', Buffer.from('HELLO, CPC\r\n'));
        const system = path.join(kWork, 'system.dsk');
        for (const [tool, args] of [
                 ['mkfs.cpm', ['-f', 'cpcsys', raw]],
                 ['cpmcp', ['-f', 'cpcsys', raw, file, '0:']],
                 ['dsktrans', ['-itype', 'raw', '-otype', 'edsk', '-format', 'cpcsys', raw, system]],
             ]) {
            const run = RunTool(tool, args);
            Expect(run.status === 0, `${tool}: ${run.stdout}${run.stderr}`);
        }
        for (const image of [tape, system]) {
            await page.evaluate(() => { document.getElementById('listing').textContent = ''; });
            await page.setInputFiles('#open-disk', image);
            await page.waitForFunction(
                () => document.getElementById('listing').textContent !== '');
            ExpectEqual(
                await page.locator('#listing').textContent(), CliListing(image),
                `the listing of ${path.basename(image)}`);
        }
        Expect((await page.locator('#listing').textContent()).includes('free of 169K'),
               'the SYSTEM disk read as one');
        await page.closeAll();
    });

Case(
    'reordered and removed sounds, by keyboard, give the golden mode-2 image under the name typed',
    async () => {
        const page = await OpenPage();
        await AddSounds(
            page, [Golden('high.raw'), Golden('beep.raw'), Golden('low.raw'), Golden('mid.raw')]);
        // The first sound cannot move up, nor the last down: those buttons are
        // disabled, so that none is announced that does nothing.
        const Stuck = () =>
            page.locator('#sound-list li')
                .evaluateAll(
                    (items) => items.map(
                        (item) => ['up', 'down']
                                      .filter(
                                          (key) =>
                                              item.querySelector(`[data-action="${key}"]`).disabled)
                                      .join('+')));
        ExpectEqual((await Stuck()).join(','), 'up,,,down', 'the moves disabled');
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
        ExpectEqual((await Stuck()).join(','), 'up,,down', 'the moves disabled after the moves');
        await page.check('#mode-2');
        await page.fill('#disk-name', 'effects.dsk');
        const disk = await MakeAndDownload(page);
        ExpectEqual(disk.name, 'effects.dsk', 'name of the download');
        ExpectSameBytes(disk.bytes, fs.readFileSync(Golden('mode2.dsk')), 'mode2.dsk');
        await page.closeAll();
    });

Case(
    'mono hi-fi is offered with hi-fi only, and makes the image and the report of ' +
        '`cpcdigi -v --hifi --mono`',
    async () => {
        const page = await OpenPage();
        const sounds = ['low.raw', 'mid.raw', 'high.raw'];
        await AddSounds(page, sounds.map(Golden));
        Expect(await page.locator('#hifi-mono').isDisabled(), 'mono without hi-fi: not offered');
        await page.check('#hifi');
        await page.check('#hifi-mono');
        await page.check('#mode-2');
        const disk = await MakeAndDownload(page);
        ExpectSameBytes(
            disk.bytes, CliDisk(2, sounds.map(Golden), ['--hifi', '--mono']),
            'the command line\'s mono image');
        ExpectEqual(
            await page.locator('#report').textContent(),
            CliReport(2, sounds, 'report.dsk', ['--hifi', '--mono']), 'the report, as -v\'s');
        await page.closeAll();
    });

Case(
    'an image opened is heard with the AY levels chosen, as `cpcdigi-preview --ay-table` ' +
        'renders it',
    async () => {
        const page = await OpenPage();
        const out = path.join(kWork, `preview-${process.hrtime.bigint()}`);
        const cli = RunTool(kPreview, ['--ay-table', 'mame', Golden('hifi.dsk'), out]);
        Expect(cli.status === 0, `cpcdigi-preview: ${cli.stderr}`);
        for (const table of ['ayumi', 'mame']) {
            await page.selectOption('#ay-table', table);
            await page.setInputFiles('#open-disk', Golden('hifi.dsk'));
            await page.waitForFunction(
                () => document.querySelectorAll('#disk-sounds a').length === 3);
            const [download] = await Promise.all(
                [page.waitForEvent('download'), page.locator('#disk-sounds a').first().click()]);
            const heard = fs.readFileSync(await download.path());
            const preview = fs.readFileSync(path.join(out, 'SOUND-01.HFI.wav'));
            Expect(
                heard.equals(preview) === (table === 'mame'),
                `with ${table}'s levels, SOUND-01 ${table === 'mame' ? 'is' : 'is not'} ` +
                    'cpcdigi-preview --ay-table mame\'s rendering');
        }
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

// Hi-fi: the converter plans sequences, so the small differences between the
// page's decoder and resampler and the command line's move many bytes (12% of
// them, by up to 15 steps), while what the CPC plays stays close. Both images'
// sounds rendered by cpcdigi-preview, smoothed below 4 kHz: the page's is
// 35.4 dB from the command line's (a sample late, 6 dB; made for mono, 12 dB).
const kHifiAgreementDb = 30;

// The samples of the first sound cpcdigi-preview renders from `image`
// (16-bit mono WAV), each the mean of the 11 around it (44.1 kHz: 4 kHz and up
// smoothed away).
function SmoothedRendering(image) {
    const out = path.join(kWork, `rendering-${process.hrtime.bigint()}`);
    const run = RunTool(kPreview, [image, out]);
    if (run.status !== 0)
        throw new Error(`cpcdigi-preview failed: ${run.stderr}`);
    const wav = fs.readFileSync(path.join(out, fs.readdirSync(out).sort()[0]));
    const data = wav.indexOf('data') + 8;
    const samples = new Int16Array(
        wav.buffer.slice(wav.byteOffset + data, wav.byteOffset + data + wav.readUInt32LE(data - 4)));
    const smoothed = new Float64Array(samples.length);
    let sum = 0;
    for (let i = 0; i < samples.length + 5; ++i) {
        sum += (i < samples.length ? samples[i] : 0) - (i >= 11 ? samples[i - 11] : 0);
        if (i >= 5)
            smoothed[i - 5] = sum / 11;
    }
    return smoothed;
}

// How far `heard` is from `reference`: the reference's power (about its mean)
// over the difference's, in dB.
function AgreementDb(heard, reference) {
    const mean = reference.reduce((sum, value) => sum + value, 0) / reference.length;
    let signal = 0;
    let noise = 0;
    for (let i = 0; i < reference.length; ++i) {
        signal += (reference[i] - mean) ** 2;
        noise += (heard[i] - reference[i]) ** 2;
    }
    return 10 * Math.log10(signal / noise);
}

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
                const agreement = AgreementDb(
                    SmoothedRendering(WriteFile(`page-${what}.dsk`, disk.bytes)),
                    SmoothedRendering(WriteFile(`cli-${what}.dsk`, cli)));
                console.log(`  ${what}: the page's sound ${agreement.toFixed(1)} dB from the ` +
                    'command line\'s');
                Expect(
                    agreement >= kHifiAgreementDb,
                    `${what}: the page's sound only ${agreement.toFixed(1)} dB from the ` +
                        'command line\'s');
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
        what: 'too long, decoded, in mode 2',
        mode: 2,
        sounds: [
            ['one.raw', RawSound(60000, 3)],
            ['long.wav', Wav(8000, 16, [Tone(8000 * 8, 8000, [[200, 0.5]], 32767)])]
        ]
    },
    {
        what: 'too large in mode 1, trimmed',
        mode: 1,
        trim: true,
        sounds: [['a.raw', RawSound(100, 1)], ['big.raw', RawSound(kMaxSoundSize + 1, 2)]]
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
        what: 'long hi-fi too long in mode 1',
        mode: 1,
        hifi128k: true,
        sounds: [['a.raw', RawSound(100, 1)], ['long.raw', RawSound(91017, 2)]]
    },
    {
        what: 'long hi-fi together too long in mode 2',
        mode: 2,
        hifi128k: true,
        sounds: [['one.raw', RawSound(65000, 3)], ['two.raw', RawSound(26017, 4)]]
    },
    {
        what: 'does not fit with 64 sounds',
        mode: 2,
        sounds: Array.from(
            {length: 64}, (_, i) => [`s${String(i + 1).padStart(2, '0')}.raw`, RawSound(4, i)])
    },
];

for (const row of kRefusals) {
    Case(
        `refusal, ${row.what}: the command line's words and hint in #messages, and no disk`,
        async () => {
            const dir = fs.mkdtempSync(path.join(kWork, 'refusal-'));
            const files = row.sounds.map(([name, bytes]) => {
                const file = path.join(dir, name);
                fs.writeFileSync(file, bytes);
                return file;
            });
            const cli = spawnSync(
                kCpcdigi,
                [
                    ...(row.hifi ? ['--hifi'] : []), ...(row.hifi128k ? ['--hifi', '--128k'] : []),
                    ...(row.trim ? ['--trim'] : []), String(row.mode), 'out.dsk',
                    ...row.sounds.map(([name]) => name)
                ],
                {cwd: dir, encoding: 'utf8'});
            ExpectEqual(
                cli.status, 2, `the command line's exit status (${cli.stdout}${cli.stderr})`);
            const expected = cli.stdout.replace(/\n$/, '');
            const hint = cli.stderr.replace(/\n$/, '');
            const page = await OpenPage();
            await page.check(`#mode-${row.mode}`);
            if (row.hifi || row.hifi128k)
                await page.check('#hifi');
            if (row.hifi128k)
                await page.check('#hifi-128k');
            if (row.trim)
                await page.check('#trim');
            await AddSounds(page, files);
            await Idle(page);
            ExpectEqual(await Refusal(page), expected, 'the live refusal');
            ExpectEqual(await RefusalHint(page), hint, 'the live hint');
            await page.click('#make-disk');
            await Idle(page);
            ExpectEqual(await Refusal(page), expected, 'the refusal of Make disk');
            ExpectEqual(await RefusalHint(page), hint, 'the hint of Make disk');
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
        // Each bar: every sound's share in its colour, then the loader's. Each
        // sound's file (its packed bytes and the 128-byte header) fills one
        // block of 1 kB and one directory entry.
        const Segments = (id) =>
            page.locator(`#gauge-${id}-bar span`)
                .evaluateAll(
                    (spans) => spans.map((span) => `${span.title} (${span.style.background})`));
        const colours =
            await page.locator('#sound-list li').evaluateAll((items) => items.map((item) => {
                const probe = document.createElement('span');
                probe.style.background = item.style.getPropertyValue('--sound-colour');
                return probe.style.background;
            }));
        const grey = 'rgb(154, 157, 163)';
        const Expected = (shares, unit) =>
            shares
                .map(
                    ([name, share], i) => `${name}: ${share}${unit} (${i < 3 ? colours[i] : grey})`)
                .join(' | ');
        const names = ['low.raw', 'mid.raw', 'high.raw', 'the loader'];
        ExpectEqual(
            (await Segments('space')).join(' | '),
            Expected([1, 1, 1, used - 3].map((share, i) => [names[i], share]), ' kB'),
            'the space bar');
        ExpectEqual(
            (await Segments('entries')).join(' | '),
            Expected([1, 1, 1, entries - 3].map((share, i) => [names[i], share]), ''),
            'the entries bar');
        ExpectEqual(
            (await Segments('memory')).join(' | '),
            Expected([['low.raw', '1,000'], ['mid.raw', '1,537'], ['high.raw', '2,600']], ' bytes'),
            'the memory bar');
        // Each row's size is the one -v gives the sound's file, and on a disk
        // what it takes there with its header.
        const Rows = () => page.locator('#sound-list li .details').allTextContents();
        const stored = [...verbose.stdout.matchAll(/ -> SOUND-0\d\.SND: (\d+) bytes,/g)].map(
            ([, bytes]) => Number(bytes));
        ExpectEqual(stored.join(','), '250,384,650', '-v\'s sizes (packed bytes)');
        ExpectEqual(
            (await Rows()).join(' | '),
            stored
                .map(
                    (bytes, i) => `${['0.13', '0.19', '0.33'][i]} s, ${bytes} bytes (${
                        bytes + 128} on the disk, with its header)`)
                .join(' | '),
            'the rows');
        // A tape has no disk's headers.
        await page.check('#medium-tape');
        ExpectEqual(
            (await Rows()).join(' | '), '0.13 s, 250 bytes | 0.19 s, 384 bytes | 0.33 s, 650 bytes',
            'the rows for a tape');
        await page.check('#mode-1');
        Expect(
            await page.locator('#gauge-memory-row').isHidden(),
            'the memory gauge shows in mode 2 only');
        await page.closeAll();
    });

Case(
    'the 128 KB choice is offered only with hi-fi, and its kind follows it in and out',
    async () => {
        const page = await OpenPage();
        Expect(await page.locator('#hifi-128k').isDisabled(), '128 KB offered without hi-fi');
        ExpectEqual(
            await page.locator('#hifi-128k-hint [data-figure]').textContent(), '11.38 s',
            'the limit the hint quotes, from the core');
        await AddSounds(page, [Golden('bank.raw')]);
        const details = () =>
            page.locator('#sound-list li').nth(0).locator('.details').textContent();
        await page.check('#hifi');
        Expect(await page.locator('#hifi-128k').isEnabled(), '128 KB not offered with hi-fi');
        await page.check('#hifi-128k');
        // 20,000 samples in two files: bank 4's 16,384 and bank 5's 3,616, each with a header.
        const kLongHifiRow =
            '2.50 s, 20,000 bytes (20,256 on the disk, in 2 files with their headers)';
        ExpectEqual(await details(), kLongHifiRow, 'long hi-fi row');
        await page.uncheck('#hifi');
        Expect(await page.locator('#hifi-128k').isDisabled(), '128 KB still offered');
        // Back to 4-bit, though the 128 KB box stays ticked: 5,000 packed bytes and a header.
        ExpectEqual(
            await details(), '2.50 s, 5,000 bytes (5,128 on the disk, with its header)',
            '4-bit row');
        await page.check('#hifi');
        ExpectEqual(await details(), kLongHifiRow, 'long hi-fi again');
        await page.closeAll();
    });

Case(
    'the golden long hi-fi image opened lists as cpcdigi-preview lists it, one sound a row',
    async () => {
        const page = await OpenPage();
        await page.setInputFiles('#open-disk', Golden('hifi128k.dsk'));
        await page.waitForFunction(() => document.getElementById('listing').textContent !== '');
        ExpectEqual(
            await page.locator('#listing').textContent(), CliListing(Golden('hifi128k.dsk')),
            'listing');
        ExpectEqual(
            (await page.locator('#disk-sounds button').allTextContents()).join(' | '),
            '▶ SOUND-01.HFL, 2.50 s | ▶ SOUND-02.HFL, 1.88 s | ▶ SOUND-03.HFL, 0.13 s',
            'the sounds, their parts joined');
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
        '0.25 s, 500 bytes (628 on the disk, with its header)',
        'the row of beep.raw (2,002 samples: 500 packed bytes and the header)');
    await page.closeAll();
});

// The page after making the golden mode-1 disk, whole, at `width`: saved to
// `file`. The window is as tall as the page, so the player bar rests at its foot.
async function ScreenshotAfterMode1(page, width, file) {
    await AddSounds(page, ['low.raw', 'mid.raw', 'high.raw'].map(Golden));
    await MakeAndDownload(page);
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({width, height});
    await Idle(page);
    await page.screenshot({path: file});
}

Case('at 1280 px the sounds stand beside the choices; the picture for the README', async () => {
    const page = await OpenPage({width: 1280, height: 900});
    await ScreenshotAfterMode1(page, 1280, kScreenshot);
    const left = async (id) => (await page.locator(id).boundingBox()).x;
    Expect(await left('#options') > await left('#sounds') + 400, 'two columns');
    await page.closeAll();
});

Case('at 360 px wide nothing scrolls sideways, and every control has a name', async () => {
    const page = await OpenPage({width: 360, height: 740});
    await page.check('#mode-2');
    await ScreenshotAfterMode1(page, 360, kNarrowScreenshot);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    Expect(width <= 360, `the page is ${width} px wide`);
    const unnamed = await page.evaluate(
        () => [...document.querySelectorAll(
                   'input, button, a, audio, meter, select, progress, canvas')]
                  .filter(
                      (element) => !(element.labels && element.labels.length) &&
                          !element.getAttribute('aria-label') &&
                          !element.getAttribute('aria-labelledby') && !element.textContent.trim())
                  .map((element) => element.id || element.outerHTML.slice(0, 60)));
    ExpectEqual(unnamed.join(', '), '', 'controls without a name');
    await page.closeAll();
});

for (const viewport of kViewports) {
    Case(
        `at ${viewport.width}x${
            viewport
                .height}, a refused or unreadable file's message is an alert at the top of the sound list, brought into view`,
        async () => {
            const page = await OpenPage(viewport);
            await AddSounds(page, [Golden('low.raw')]);
            const messages = await page.evaluate(() => {
                const box = document.getElementById('messages');
                return {
                    role: box.getAttribute('role'),
                    inSounds: box.closest('section').id,
                    beforeList: Boolean(
                        box.compareDocumentPosition(document.getElementById('sound-list')) &
                        Node.DOCUMENT_POSITION_FOLLOWING)
                };
            });
            ExpectEqual(
                JSON.stringify(messages), '{"role":"alert","inSounds":"sounds","beforeList":true}',
                'where #messages is');
            // Each file is added with the page scrolled to its foot, where the image is made.
            const ToFoot = () =>
                page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
            await ToFoot();
            await page.setInputFiles('#sound-files', WriteFile('tiny.raw', Buffer.from([1, 2, 3])));
            await page.waitForSelector('#messages .refusal');
            await ExpectInView(page, '#messages .refusal', 'the refusal of tiny.raw');
            await ToFoot();
            await page.evaluate((bytes) => {
                const dropped = new DataTransfer();
                dropped.items.add(new File([new Uint8Array(bytes)], 'song.m4a'));
                document.body.dispatchEvent(new DragEvent(
                    'drop', {dataTransfer: dropped, bubbles: true, cancelable: true}));
            }, [...kM4a]);
            await page.waitForSelector('#messages .note');
            await ExpectInView(page, '#messages .note', 'the note of song.m4a');
            await page.closeAll();
        });
}

Case(
    'the player\'s bar hides nothing: every control reached with Tab shows above it, at 1280x800 and 360x740',
    async () => {
        for (const viewport of kViewports) {
            const page = await OpenPage(viewport);
            await AddSounds(page, ['low.raw', 'mid.raw'].map(Golden));
            await MakeAndDownload(page);
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.locator('body').focus();
            const count = await page.evaluate(
                () => document
                          .querySelectorAll(
                              'button:not(:disabled), input:not(:disabled), a[href], select, audio')
                          .length);
            const hidden = [];
            for (let i = 0; i < count; ++i) {
                await page.keyboard.press('Tab');
                const focused = await page.evaluate(() => {
                    const element = document.activeElement;
                    if (!element || element === document.body || element.closest('footer'))
                        return null;
                    const box = element.getBoundingClientRect();
                    return {
                        name:
                            element.id || element.getAttribute('aria-label') || element.textContent,
                        top: box.top,
                        bottom: box.bottom,
                        barTop: document.querySelector('footer').getBoundingClientRect().top
                    };
                });
                if (focused && (focused.top < 0 || focused.bottom > focused.barTop + 0.5))
                    hidden.push(`${focused.name} (${focused.top}-${focused.bottom} px, the bar at ${
                        focused.barTop})`);
            }
            ExpectEqual(
                hidden.join(', '), '',
                `at ${viewport.width}x${
                    viewport.height}, controls focused behind the bar or above the window`);
            await page.closeAll();
        }
    });

// Sounds far quieter than full scale: a raw one a step either side of
// silence, a decoded one at -48 dBFS, and one of digital silence; and a loud one.
function QuietSounds() {
    return [
        WriteFile(
            'quiet.raw', Buffer.from(Tone(8000, 8000, [[300, 1]], 1).map((step) => 128 + step))),
        WriteFile(
            'whisper.wav',
            Wav(22050, 16, [Tone(22050, 22050, [[440, 1]], 32767 * 10 ** (-48 / 20))])),
        WriteFile('blank.wav', Wav(22050, 16, [Tone(22050, 22050, [[440, 1]], 0)])),
        WriteFile('low.raw', fs.readFileSync(Golden('low.raw')))
    ];
}

// Each row: the command line's options, and the page's controls for them.
const kWarningRuns = [
    {options: [], controls: []},
    {options: ['--keep-level'], controls: ['#keep-level']},
    {options: ['--hifi'], controls: ['#hifi']},
];

Case(
    'warnings: the command line\'s, in its words, as the sounds come and once the image is made',
    async () => {
        const files = QuietSounds();
        const names = files.map((file) => path.basename(file));
        for (const {options, controls} of kWarningRuns) {
            const cli = RunTool(kCpcdigi, [...options, '1', 'warned.dsk', ...names]);
            ExpectEqual(
                cli.status, 0, `the command line with ${options} (${cli.stdout}${cli.stderr})`);
            const warnings = cli.stderr.split('\n').filter(Boolean);
            if (options.length === 0)
                ExpectEqual(warnings.length, 3, `the command line's warnings: ${cli.stderr}`);
            const page = await OpenPage();
            for (const control of controls)
                await page.check(control);
            await AddSounds(page, files);
            await Idle(page);
            ExpectEqual(
                (await Messages(page, 'warning')).join('\n'), warnings.join('\n'),
                `the warnings as the sounds come, with ${options}`);
            await MakeAndDownload(page);
            ExpectEqual(
                (await Messages(page, 'warning')).join('\n'), warnings.join('\n'),
                `the warnings of Make image, with ${options}`);
            await page.closeAll();
        }
    });

Case(
    'trim: a raw sound too large but for its silence is taken as --trim takes it: its row, the disk and -v\'s report, its CPC lane from where it is kept',
    async () => {
        // 3,000 samples of silence (128) at each end, around what is heard,
        // which starts and ends away from 128: 5,000 samples too many.
        const silence = Buffer.alloc(3000, 128);
        const file = WriteFile('padded.raw', Buffer.concat([
            silence, Buffer.from([200]), RawSound(kMaxSoundSize - 1002, 9), Buffer.from([60]),
            silence
        ]));
        const page = await OpenPage();
        await AddSounds(page, [file]);
        Expect(
            (await Refusal(page)).includes('File padded.raw is 109536 bytes.'),
            `untrimmed, it is refused: ${await Refusal(page)}`);
        await page.check('#trim');
        await Idle(page);
        ExpectEqual(await Refusal(page), '', 'the refusal once trimmed');
        // Of the silence, 10 ms (80 samples) is kept at each end: 103,696
        // samples, 25,924 packed bytes; 2,920 samples (0.365 s) taken off each end.
        ExpectEqual(
            await page.locator('#sound-list li .details').textContent(),
            '12.96 s, 25,924 bytes (26,052 on the disk, with its header), trimmed 0.36 s at the start and 0.36 s at the end',
            'the row');
        const disk = await MakeAndDownload(page);
        ExpectSameBytes(
            disk.bytes, CliDisk(1, [file], ['--trim']), 'the command line\'s --trim image');
        ExpectEqual(
            await page.locator('#report').textContent(),
            CliReport(1, ['padded.raw'], 'report.dsk', ['--trim'], kWork), 'the report, as -v\'s');
        // The CPC's lane starts where the sound as given stops being silence.
        const wave = await Waveform(page, 0);
        const first = ColumnsOf(wave, wave.colour, ...Lower(wave))[0];
        const axis = (kMaxSoundSize + 5000) / 8000;
        const expected = (2920 / 8000 / axis) * wave.width;
        Expect(
            Math.abs(first - expected) <= 2,
            `the CPC's lane starts at column ${first}, not ${expected}`);
        await page.closeAll();
    });

// Decoded sounds with silence (digital zero) around a tone: at -20 dBFS;
// at -55 dBFS; and one 15 s long that trimming brings within 13.07 s. The
// page resamples with a filter of its own, so the command line's figures are
// met within a sample or two.
Case(
    'trim: decoded sounds trimmed as --trim trims them: the same refusal, or the same report within a byte',
    async () => {
        const rate = 11025;
        const Padded = (before, seconds, after, decibels) => Wav(
            rate, 16, [[
                ...new Array(Math.round(rate * before)).fill(0),
                ...Tone(
                    Math.round(rate * seconds), rate, [[440, 1]], 32767 * 10 ** (decibels / 20)),
                ...new Array(Math.round(rate * after)).fill(0)
            ]]);
        const runs = [
            ['spoken.wav', Padded(0.4, 1, 0.5, -20)],
            ['faint.wav', Padded(0.4, 1, 0.5, -55)],
            ['long.wav', Padded(2, 11, 2, -20)],
        ];
        for (const [name, wav] of runs) {
            const file = WriteFile(name, wav);
            const image = path.join(kWork, `trimmed-${name}.dsk`);
            const cli = RunTool(kCpcdigi, ['-v', '--trim', '1', image, name]);
            const page = await OpenPage();
            await AddSounds(page, [file]);
            await page.check('#trim');
            await Idle(page);
            if (cli.status !== 0) {
                ExpectEqual(cli.status, 2, `${name}: the command line's status (${cli.stderr})`);
                ExpectEqual(
                    await Refusal(page), cli.stdout.replace(/\n$/, ''), `${name}: the refusal`);
                ExpectEqual(
                    await RefusalHint(page), cli.stderr.replace(/\n$/, ''), `${name}: the hint`);
                await page.closeAll();
                continue;
            }
            await MakeAndDownload(page);
            // "NAME -> SOUND.SND: N bytes, S s, play GOSUB 600, trimmed A s at the start and B s at
            // the end"
            const Figures = (report) => {
                const [, bytes, start, end] = report.match(
                    /: (\d+) bytes, .*, trimmed ([\d.]+) s at the start and ([\d.]+) s at the end/);
                return [Number(bytes), Number(start), Number(end)];
            };
            const [bytes, start, end] = Figures(await page.locator('#report').textContent());
            const [cliBytes, cliStart, cliEnd] = Figures(cli.stdout);
            console.log(`  ${name}: ${bytes} bytes, trimmed ${start} s and ${
                end} s; the command line's ${cliBytes}, ${cliStart} s and ${cliEnd} s`);
            Expect(
                Math.abs(bytes - cliBytes) <= 1 && Math.abs(start - cliStart) <= 0.01 &&
                    Math.abs(end - cliEnd) <= 0.01,
                `${name}: ${bytes} bytes, trimmed ${start} s and ${end} s, not ${cliBytes}, ${
                    cliStart} s and ${cliEnd} s`);
            await page.closeAll();
        }
    });

// Each row: the medium ticked, the name typed, the medium ticked then, and
// the name it takes: the ending matched in any case, as the command line
// matches it.
const kImageNames = [
    {from: 'disk', typed: 'X.DSK', to: 'tape', name: 'X.cdt'},
    {from: 'tape', typed: 'Songs.CdT', to: 'disk', name: 'Songs.dsk'},
    {from: 'disk', typed: 'effects.dsk', to: 'tape', name: 'effects.cdt'},
];

Case('the image name follows the medium whatever the case of its ending', async () => {
    const page = await OpenPage();
    await AddSounds(page, [Golden('low.raw')]);
    for (const {from, typed, to, name} of kImageNames) {
        await page.check(`#medium-${from}`);
        await page.fill('#disk-name', typed);
        await page.check(`#medium-${to}`);
        ExpectEqual(await page.inputValue('#disk-name'), name, `${typed} once ${to} is ticked`);
        const image = await MakeAndDownload(page);
        ExpectEqual(image.name, name, `the download of ${typed}`);
        if (to === 'tape')
            ExpectEqual(
                (await DownloadTapeWav(page)).name, name.replace(/\.cdt$/, '.wav'),
                'the tape\'s sound');
    }
    await page.closeAll();
});

// ---- The waveforms.

// The pixels of the waveform of sound `index` in the list: {width, height,
// rgba: Buffer}, with the sound's colour as [r, g, b].
async function Waveform(page, index) {
    const {width, height, rgba, colour} = await page.evaluate((i) => {
        const canvas = document.querySelectorAll('#sound-list canvas.waveform')[i];
        const {data} = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let text = '';
        for (let at = 0; at < data.length; at += 0x8000)
            text += String.fromCharCode(...data.subarray(at, at + 0x8000));
        return {
            width: canvas.width,
            height: canvas.height,
            rgba: btoa(text),
            colour: canvas.closest('li').style.getPropertyValue('--sound-colour')
        };
    }, index);
    return {width, height, rgba: Buffer.from(rgba, 'base64'), colour: Rgb(colour)};
}

function Rgb(hex) { return [1, 3, 5].map((at) => parseInt(hex.trim().slice(at, at + 2), 16)); }

const kOriginalGrey = Rgb('#6b7078');
const kLimitRed = Rgb('#a4161a');
const kPlayheadInk = Rgb('#1d1f21');

// The columns of rows [top, bottom) that hold an opaque pixel of `colour`.
function ColumnsOf(wave, colour, top, bottom) {
    const columns = new Set();
    for (let y = Math.round(top); y < Math.round(bottom); ++y) {
        for (let x = 0; x < wave.width; ++x) {
            const at = 4 * (y * wave.width + x);
            if (wave.rgba[at + 3] === 255 && wave.rgba[at] === colour[0] &&
                wave.rgba[at + 1] === colour[1] && wave.rgba[at + 2] === colour[2])
                columns.add(x);
        }
    }
    return [...columns].sort((a, b) => a - b);
}

// The rows of the upper lane (the sound as given) and of the lower (the CPC's).
const Upper = (wave) => [0, wave.height * 0.45];
const Lower = (wave) => [wave.height * 0.55, wave.height];
const Rows = (wave, [top, bottom]) =>
    wave.rgba.subarray(4 * wave.width * Math.round(top), 4 * wave.width * Math.round(bottom));

async function Idle(page) {
    await page.waitForFunction(() => !document.body.dataset.busy, undefined, {timeout: 60000});
}

// Ink of the colour across the lane, from its first tenth to its last.
function ExpectAcross(columns, wave, what) {
    Expect(
        columns.length > wave.width / 4,
        `${what}: ink in ${columns.length} columns of ${wave.width}`);
    Expect(columns[0] < wave.width / 10, `${what}: starts at column ${columns[0]}`);
    Expect(
        columns[columns.length - 1] > (wave.width * 9) / 10,
        `${what}: ends at column ${columns[columns.length - 1]}`);
}

Case(
    'waveforms: the sound as given in grey above, the CPC\'s in its colour below, redrawn for hi-fi',
    async () => {
        const page = await OpenPage();
        await AddSounds(page, ['low.raw', 'mid.raw', 'high.raw'].map(Golden));
        await Idle(page);
        const before = [];
        for (let i = 0; i < 3; ++i) {
            const wave = await Waveform(page, i);
            ExpectAcross(
                ColumnsOf(wave, kOriginalGrey, ...Upper(wave)), wave, `sound ${i + 1} as given`);
            ExpectAcross(
                ColumnsOf(wave, wave.colour, ...Lower(wave)), wave, `sound ${i + 1} on the CPC`);
            ExpectEqual(
                ColumnsOf(wave, wave.colour, ...Upper(wave)).length, 0, 'the CPC\'s colour above');
            ExpectEqual(ColumnsOf(wave, kOriginalGrey, ...Lower(wave)).length, 0, 'grey below');
            ExpectEqual(
                ColumnsOf(wave, kLimitRed, 0, wave.height).length, 0,
                'a limit in an admitted sound');
            before.push(wave);
        }
        const colours = new Set(before.map((wave) => wave.colour.join()));
        ExpectEqual(colours.size, 3, 'the sounds\' colours differ');
        await page.check('#hifi');
        await page.waitForFunction(
            () => document.querySelectorAll('canvas.waveform[data-drawn="hi-fi,false,false,ayumi"]').length ===
                3);
        for (let i = 0; i < 3; ++i) {
            const wave = await Waveform(page, i);
            ExpectAcross(
                ColumnsOf(wave, kOriginalGrey, ...Upper(wave)), wave, `sound ${i + 1} as given`);
            Expect(
                Buffer.compare(Rows(wave, Lower(wave)), Rows(before[i], Lower(wave))) !== 0,
                `sound ${i + 1} on the CPC is drawn again in hi-fi`);
            ExpectAcross(
                ColumnsOf(wave, wave.colour, ...Lower(wave)), wave, `sound ${i + 1} in hi-fi`);
        }
        await page.closeAll();
    });

Case(
    'waveforms: the limit falls where the mode-2 memory runs out in the sound refused',
    async () => {
        const one = WriteFile('one.raw', RawSound(60000, 3));
        const two = WriteFile('two.raw', RawSound(60000, 4));
        const page = await OpenPage();
        await page.check('#mode-2');
        await AddSounds(page, [one, two]);
        await Idle(page);
        ExpectEqual(
            ColumnsOf(await Waveform(page, 0), kLimitRed, 0, 10).length, 0, 'a limit in one.raw');
        const wave = await Waveform(page, 1);
        const limit = ColumnsOf(wave, kLimitRed, 0, wave.height);
        Expect(limit.length >= 1 && limit.length <= 3, `the limit's columns: ${limit.join(',')}`);
        // 104,536 - 60,000 samples at 8 kHz, on an axis of the longer of 7.5 s as
        // given and 15,000 packed bytes of 505 us on the CPC.
        const seconds = (104536 - 60000) / 8000;
        const [from, to] =
            [seconds / (15000 * 505e-6), seconds / 7.5].map((share) => share * wave.width);
        Expect(
            limit[0] >= from - 2 && limit[0] <= to + 1,
            `the limit at column ${limit[0]}, not ${from} to ${to}`);
        await page.check('#mode-1');
        ExpectEqual(
            ColumnsOf(await Waveform(page, 1), kLimitRed, 0, 10).length, 0, 'a limit in mode 1');
        await page.closeAll();
    });

Case('waveforms: a playhead follows the player across the lane that plays', async () => {
    const page = await OpenPage();
    await AddSounds(page, [WriteFile('two-seconds.raw', RawSound(16000, 5))]);
    await Idle(page);
    // Plays the lane, pauses once the player plays it past `seconds`, and
    // waits until the waveform shows the playhead where the player stopped:
    // the waveform's pixels and the player's place.
    const PausedAfter = async (lane, seconds) => {
        const [button, label] = lane === 'cpc' ?
            [
                'Listen to two-seconds.raw as the CPC plays it',
                'Playing: two-seconds.raw, as the CPC plays it'
            ] :
            ['Listen to two-seconds.raw as given', 'Playing: two-seconds.raw, as given'];
        await page.getByRole('button', {name: button}).click();
        await page.waitForFunction(([label, t]) => {
            const player = document.getElementById('player');
            return document.getElementById('player-label').textContent === label &&
                !player.paused && player.currentTime > t;
        }, [label, seconds]);
        await page.evaluate(() => document.getElementById('player').pause());
        const at = await (await page.waitForFunction((lane) => {
                       const player = document.getElementById('player');
                       const canvas = document.querySelector('#sound-list canvas.waveform');
                       return player.paused &&
                           canvas.dataset.playhead === `${lane} ${player.currentTime}` &&
                           player.currentTime;
                   }, lane)).jsonValue();
        return {wave: await Waveform(page, 0), at};
    };
    // 2 s as given, 4,000 packed bytes of 505 us on the CPC: the axis.
    const axis = 4000 * 505e-6;
    let last = -1;
    for (const seconds of [0.3, 0.9]) {
        const {wave, at} = await PausedAfter('cpc', seconds);
        const heads = ColumnsOf(wave, kPlayheadInk, ...Lower(wave));
        Expect(heads.length === 1, `playhead columns on the CPC's lane: ${heads.join(',')}`);
        Expect(
            Math.abs(heads[0] - (at / axis) * wave.width) <= 2,
            `the playhead at column ${heads[0]} for ${at} s`);
        Expect(heads[0] > last, 'the playhead moves on');
        ExpectEqual(ColumnsOf(wave, kPlayheadInk, ...Upper(wave)).length, 0, 'a playhead above');
        last = heads[0];
    }
    const {wave} = await PausedAfter('original', 0.2);
    ExpectEqual(ColumnsOf(wave, kPlayheadInk, ...Upper(wave)).length, 1, 'the playhead above');
    ExpectEqual(ColumnsOf(wave, kPlayheadInk, ...Lower(wave)).length, 0, 'a playhead below');
    await page.closeAll();
});

// ---- Long work.

// Watches the page from the next change of a control on: when #progress shows
// after it, the shares its bar shows, the longest the page's thread is busy
// (a timer every 5 ms, late by as much). WatchedProgress(page) stops and tells.
async function WatchProgress(page) {
    await page.evaluate(() => {
        const seen = {changed: null, shown: null, shares: [], longestPause: 0};
        window.seen = seen;
        document.addEventListener('change', () => {
            seen.changed = seen.changed || performance.now();
        }, {capture: true});
        const progress = document.getElementById('progress');
        new MutationObserver(() => {
            if (seen.changed !== null && !progress.hidden && seen.shown === null)
                seen.shown = performance.now();
            const share = document.getElementById('progress-bar').getAttribute('value');
            if (share !== null)
                seen.shares.push(Number(share));
        }).observe(progress, {attributes: true, subtree: true, childList: true});
        let last = performance.now();
        const tick = () => {
            const now = performance.now();
            seen.longestPause = Math.max(seen.longestPause, now - last);
            last = now;
            if (!seen.done)
                setTimeout(tick, 5);
        };
        setTimeout(tick, 5);
    });
}

async function WatchedProgress(page, what) {
    await Idle(page);
    const seen = await page.evaluate(() => {
        window.seen.done = true;
        return window.seen;
    });
    console.log(`  ${what}: progress after ${
        (seen.shown - seen.changed).toFixed(1)} ms; the page's longest pause ${
        seen.longestPause.toFixed(0)} ms; ${seen.shares.length} shares shown`);
    Expect(seen.changed !== null && seen.shown !== null, `${what}: progress shown`);
    Expect(
        seen.shown - seen.changed <= 100,
        `${what}: progress after ${seen.shown - seen.changed} ms`);
    Expect(seen.longestPause < 150, `${what}: the page paused for ${seen.longestPause} ms`);
    Expect(await page.locator('#progress').isHidden(), `${what}: progress hidden once done`);
    return seen;
}

Case(
    'progress shows within 100 ms of a long sound file chosen, or of hi-fi chosen for long sounds, and the page stays responsive',
    async () => {
        const rate = 48000;
        const count = rate * 13;  // under the 4-bit limit: resampled whole
        const wav = WriteFile(
            'long.wav',
            Wav(rate, 16,
                [Tone(count, rate, [[300, 0.5]], 32767), Tone(count, rate, [[500, 0.5]], 32767)]));
        const page = await OpenPage();
        await WatchProgress(page);
        await AddSounds(page, [wav]);
        const seen = await WatchedProgress(page, 'a decode');
        Expect(
            seen.shares.some((share) => share > 0 && share < 1),
            `shares shown: ${seen.shares.join(',')}`);
        ExpectEqual(
            await page.locator('#sound-list li .details').textContent(),
            '13.00 s, 26,000 bytes (26,128 on the disk, with its header), decoded',
            'the sound\'s row');
        // Three more sounds, each as long as a hi-fi sound can be, converted
        // for hi-fi with the decoded one resampled again for its band.
        await AddSounds(
            page, [1, 2, 3].map((i) => WriteFile(`hifi${i}.raw`, RawSound(25468, 40 + i))));
        await WatchProgress(page);
        await page.check('#hifi');
        await WatchedProgress(page, 'hi-fi for four sounds');
        ExpectEqual(
            await page.locator('canvas.waveform[data-drawn="hi-fi,false,false,ayumi"]').count(), 4,
            'the waveforms in hi-fi');
        await page.closeAll();
    });

Case(
    'three sounds of 104,536 bytes dropped to a downloaded disk in under 1.5 s, as the command line makes it',
    async () => {
        const sounds = [1, 2, 3].map((i) => RawSound(kMaxSoundSize, 100 + i));
        const start = performance.now();
        const page = await OpenPage();
        const loaded = performance.now();
        // The files made in the page first; the clock runs from their drop.
        await page.evaluate((encoded) => {
            window.dropped = new DataTransfer();
            encoded.forEach(
                (text, i) => window.dropped.items.add(new File(
                    [Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], `longest${i + 1}.raw`)));
        }, sounds.map((bytes) => bytes.toString('base64')));
        const drop = performance.now();
        await page.evaluate(
            () =>
                document.getElementById('drop-zone')
                    .dispatchEvent(new DragEvent(
                        'drop', {dataTransfer: window.dropped, bubbles: true, cancelable: true})));
        await page.waitForFunction(
            () => document.querySelectorAll('#sound-list li').length === 3 &&
                !document.getElementById('reading').textContent);
        const disk = await MakeAndDownload(page);
        const elapsed = performance.now() - drop;
        console.log(`  dropped to downloaded disk: ${elapsed.toFixed(0)} ms (the page loaded in ${
            (loaded - start).toFixed(0)} ms)`);
        Expect(elapsed < 1500, `${elapsed.toFixed(0)} ms from the drop to the download`);
        ExpectEqual(disk.bytes.length, kImageSize, 'image size');
        const files = sounds.map((bytes, i) => WriteFile(`longest${i + 1}.raw`, bytes));
        ExpectSameBytes(disk.bytes, CliDisk(1, files), 'the command line\'s image');
        await page.closeAll();
    });

// The longest long hi-fi sound, 11.38 s.
const kMaxLongHifiSamples = 91016;

Case(
    'an 11.38 s long hi-fi sound converted, heard and made as the command line makes it (the ' +
        'times printed)',
    async () => {
        const sound = WriteFile('longest-hifi.raw', RawSound(kMaxLongHifiSamples, 7));
        const page = await OpenPage();
        await AddSounds(page, [sound]);
        await Idle(page);
        await page.check('#hifi');
        await Idle(page);
        const chosen = performance.now();
        await page.check('#hifi-128k');
        await page.waitForFunction(
            () => document.querySelector('canvas.waveform[data-drawn="long hi-fi,false,false,ayumi"]'),
            undefined, {timeout: 60000});
        const heard = performance.now() - chosen;
        const click = performance.now();
        const disk = await MakeAndDownload(page);
        const made = performance.now() - click;
        console.log(`  long hi-fi: heard ${heard.toFixed(0)} ms after it was chosen; made in ${
            made.toFixed(0)} ms`);
        // The times are printed as figures, not held to 3 s: on a shared
        // machine under load they vary twofold. The bound catches a worker
        // that stalls.
        Expect(heard < 30000, `long hi-fi heard ${heard.toFixed(0)} ms after it was chosen`);
        Expect(made < 30000, `long hi-fi made in ${made.toFixed(0)} ms`);
        ExpectSameBytes(
            disk.bytes, CliDisk(1, [sound], ['--hifi', '--128k']), 'the command line\'s image');
        await page.closeAll();
    });

// ---- Sound files known by their first bytes, as the command line knows them.

// An MP4 file's first box, "ftyp" and its brand; ASF's header object's GUID.
const kM4a = Buffer.concat(
    [Buffer.from([0, 0, 0, 0x20]), Buffer.from('ftypM4A \0\0\0\0M4A isom'), Buffer.alloc(64)]);
const kWma =
    Buffer.concat([Buffer.from('3026b2758e66cf11a6d900aa0062ce6c', 'hex'), Buffer.alloc(64)]);
const kCannotDecode = ', which this tool cannot decode: convert it to WAV or FLAC first';

Case(
    'sound files by their first bytes: M4A and WMA refused in the command line\'s words, a WAV under another name decoded',
    async () => {
        const rate = 22050;
        const count = Math.round(rate * 0.5);
        const chord =
            Wav(rate, 16,
                [Tone(count, rate, [[440, 0.5]], 32767), Tone(count, rate, [[660, 0.4]], 32767)]);
        const files = [
            WriteFile('song.m4a', kM4a), WriteFile('voice.wma', kWma),
            WriteFile('ringtone.raw', kM4a), WriteFile('chord.snd', chord)
        ];
        const page = await OpenPage();
        await page.setInputFiles('#sound-files', files);
        await page.waitForFunction(
            () => document.querySelectorAll('#messages .note').length === 3 &&
                document.querySelectorAll('#sound-list li').length === 1 &&
                !document.getElementById('reading').textContent);
        ExpectEqual(
            (await page.locator('#messages .note').allTextContents()).join('\n'),
            [
                `Cannot read 'song.m4a': an M4A (AAC) file${kCannotDecode}`,
                `Cannot read 'voice.wma': a WMA (ASF) file${kCannotDecode}`,
                `Cannot read 'ringtone.raw': an M4A (AAC) file${kCannotDecode}`,
            ].join('\n'),
            'the notes');
        // The command line gives the same reason.
        const cli = RunTool(kCpcdigi, ['1', path.join(kWork, 'sniffed.dsk'), files[0]]);
        ExpectEqual(
            cli.stderr, `cpcdigi: cannot read '${files[0]}': an M4A (AAC) file${kCannotDecode}\n`,
            'the command line\'s reason');
        ExpectEqual((await SoundNames(page)).join(','), 'chord.snd', 'the sounds taken');
        Expect(
            (await page.locator('#sound-list li .details').textContent()).endsWith(', decoded'),
            'chord.snd decoded');
        const disk = await MakeAndDownload(page);
        await page.closeAll();
        // The same sound under its own name makes the same disk.
        const named = await OpenPage();
        await AddSounds(named, [WriteFile('chord.wav', chord)]);
        ExpectSameBytes(disk.bytes, (await MakeAndDownload(named)).bytes, 'the disk of chord.wav');
        await named.closeAll();
    });

// ---- The single file in Firefox, driven through WebDriver BiDi itself:
// playwright-core's Firefox asks for more of BiDi than Debian's Firefox ESR has.

class Skip extends Error {}

// Firefox, headless, with a fresh profile: {Evaluate(expression) in the page,
// Navigate(url), errors: the page's console errors, Close()}.
async function StartFirefox() {
    const profile = fs.mkdtempSync(path.join(kWork, 'firefox-'));
    const firefox = spawn(
        kFirefox, ['--headless', '--no-remote', '--remote-debugging-port=0', '--profile', profile],
        {stdio: ['ignore', 'ignore', 'pipe']});
    const address = await new Promise((resolve, reject) => {
        let said = '';
        firefox.stderr.on('data', (chunk) => {
            said += chunk;
            const listening = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(said);
            if (listening)
                resolve(listening[1]);
        });
        firefox.on('exit', (status) => reject(new Error(`Firefox ended (${status}): ${said}`)));
    });
    const socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => {
        socket.on('open', resolve);
        socket.on('error', reject);
    });
    const waiting = new Map();
    const errors = [];
    let nextCommand = 1;
    let context = null;
    socket.on('message', (data) => {
        const message = JSON.parse(data);
        if (message.id !== undefined) {
            waiting.get(message.id)(message);
            waiting.delete(message.id);
        } else if (
            message.method === 'log.entryAdded' && message.params.level === 'error' &&
            message.params.source.context === context) {
            errors.push(message.params.text);
        }
    });
    const Send = (method, params) => new Promise((resolve, reject) => {
        const id = nextCommand++;
        waiting.set(id, (answer) => {
            if (answer.type === 'error')
                reject(new Error(`${method}: ${answer.error}: ${answer.message}`));
            else
                resolve(answer.result);
        });
        socket.send(JSON.stringify({id, method, params}));
    });
    await Send('session.new', {capabilities: {}});
    context = (await Send('browsingContext.getTree', {})).contexts[0].context;
    await Send('session.subscribe', {events: ['log.entryAdded']});
    return {
        errors,
        Navigate: (url) => Send('browsingContext.navigate', {context, url, wait: 'complete'}),
        async Evaluate(expression) {
            const done =
                await Send('script.evaluate', {expression, target: {context}, awaitPromise: true});
            if (done.type === 'exception')
                throw new Error(`in Firefox: ${done.exceptionDetails.text}`);
            return done.result.value;
        },
        async Close() {
            await Send('browser.close', {}).catch(() => {});
            socket.close();
            firefox.kill();
        }
    };
}

// An expression that waits (polling) for `condition`, an expression, to hold.
const Until = (condition) => `new Promise((resolve) => {
    const check = () => (${condition}) ? resolve(true) : setTimeout(check, 20);
    check();
})`;

Case(
    'the single file opened from the disk in Firefox makes the golden mode-1 and hi-fi images',
    async () => {
        if (!fs.existsSync(kFirefox))
            throw new Skip(`no Firefox at ${kFirefox}`);
        const firefox = await StartFirefox();
        try {
            for (const {image, hifi} of [{image: 'mode1.dsk'}, {image: 'hifi.dsk', hifi: true}]) {
                await firefox.Navigate(kSinglePageUrl);
                await firefox.Evaluate(Until('document.body.dataset.ready'));
                // The sounds dropped on the page, as files made in it.
                const sounds = ['low.raw', 'mid.raw', 'high.raw'].map(
                    (name) => [name, fs.readFileSync(Golden(name)).toString('base64')]);
                await firefox.Evaluate(`(() => {
                const dropped = new DataTransfer();
                for (const [name, text] of ${JSON.stringify(sounds)})
                    dropped.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], name));
                document.getElementById('${hifi ? 'mode-2' : 'mode-1'}').checked = true;
                document.getElementById('hifi').checked = ${Boolean(hifi)};
                document.getElementById('hifi').dispatchEvent(new Event('change'));
                document.getElementById('drop-zone').dispatchEvent(
                    new DragEvent('drop', {dataTransfer: dropped, bubbles: true, cancelable: true}));
            })()`);
                await firefox.Evaluate(Until(
                    'document.querySelectorAll(\'#sound-list li\').length === 3 && !document.body.dataset.busy'));
                await firefox.Evaluate(`document.getElementById('make-disk').click()`);
                await firefox.Evaluate(Until('document.getElementById(\'download-disk\')'));
                const bytes = await firefox.Evaluate(`(async () => {
                const image = new Uint8Array(await (await fetch(document.getElementById('download-disk').href)).arrayBuffer());
                let text = '';
                for (let at = 0; at < image.length; at += 0x8000)
                    text += String.fromCharCode(...image.subarray(at, at + 0x8000));
                return btoa(text);
            })()`);
                ExpectSameBytes(
                    Buffer.from(bytes, 'base64'), fs.readFileSync(Golden(image)),
                    `${image} in Firefox`);
                Expect(
                    await firefox.Evaluate(
                        `document.querySelectorAll('canvas.waveform[data-drawn]:not([data-drawn=""])').length`) ===
                        3,
                    'three waveforms drawn in Firefox');
            }
            ExpectEqual(firefox.errors.join('\n'), '', 'console errors in Firefox');
        } finally {
            await firefox.Close();
        }
    });

Case(
    'the site opened from the disk, which cannot load its module, says to open cpcdigi.html, in view at 1280x800 and 360x740',
    async () => {
        for (const viewport of kViewports) {
            // Not through OpenPage: the browser's refusal to fetch from the disk is a console
            // error.
            const context = await browser.newContext({viewport});
            const page = await context.newPage();
            await page.goto(pathToFileURL(path.join(kSite, 'index.html')).href);
            await page.waitForFunction(() => document.querySelector('#messages .refusal'));
            Expect(
                (await Refusal(page))
                    .endsWith('Open it from a web server, or open the single file cpcdigi.html.'),
                `the message: ${await Refusal(page)}`);
            await ExpectInView(
                page, '#messages .refusal', `the message at ${viewport.width}x${viewport.height}`);
            await context.close();
        }
    });

// The bytes of each form of the page: the site's files (but the single
// file), and the single file.
function PageSizes() {
    const names = fs.readdirSync(kSite).filter((name) => name !== path.basename(kSinglePage));
    return {
        site: names.reduce((sum, name) => sum + fs.statSync(path.join(kSite, name)).size, 0),
        files: names.length,
        single: fs.statSync(kSinglePage).size
    };
}

Case(`each form of the page is under ${kMaxPageBytes / 1024} kB`, async () => {
    const sizes = PageSizes();
    Expect(sizes.site < kMaxPageBytes, `the site is ${sizes.site} bytes`);
    Expect(sizes.single < kMaxPageBytes, `the single file is ${sizes.single} bytes`);
});

Case('no console errors and no request outside the site, on any page above', async () => {
    ExpectEqual(problems.join('\n'), '', 'problems');
});

// ---- The run.

async function Main() {
    for (const tool
             of [kCpcdigi, kPreview, kChromium, '/usr/bin/sox', path.join(kSite, 'index.html'),
                 kSinglePage]) {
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
    const sizes = PageSizes();
    console.log(
        `site: ${sizes.site} bytes in ${sizes.files} files; single file: ${sizes.single} bytes`);
    let passed = 0;
    let failed = 0;
    let skipped = 0;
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
            if (error instanceof Skip) {
                ++skipped;
                console.log(`skipped: ${name}: ${error.message}`);
                continue;
            }
            ++failed;
            console.log(`FAILED: ${name}\n  ${
                String(error && error.stack || error).replace(/\n/g, '\n  ')}`);
        }
    }
    await browser.close();
    server.close();
    fs.rmSync(kWork, {recursive: true, force: true});
    console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
    process.exit(failed ? 1 : 0);
}

Main();
