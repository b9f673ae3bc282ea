// The single-file page: index.html with its style sheet and scripts inline
// and the core (cpcdigi.wasm) packed with gzip in base64, so that one file,
// opened from the disk (file://), works with no server and no network.
// A script keeps its other attributes (data-worker marks the worker's).
//
// Usage: node single_file.mjs SITE_FOLDER OUTPUT_FILE

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [site, output] = process.argv.slice(2);
const Read = (name) => fs.readFileSync(path.join(site, name), 'utf8');

// `text` as the content of an inline element, which ends at the first "</";
// a script that held "<!--" could also leave the parser's script state.
function Inline(text, name) {
    if (/<\/(script|style)|<!--/i.test(text))
        throw new Error(`${name} holds "</script", "</style" or "<!--": it cannot go inline`);
    return text;
}

let page = Read('index.html');
page = page.replace(
    /<link rel="stylesheet" href="([^"]+)">/g,
    (_, name) => `<style>\n${Inline(Read(name), name)}</style>`);
// An inline script runs as it is parsed: the page starts once the document is.
page = page.replace(
    /<script([^>]*?) src="([^"]+)"([^>]*)><\/script>/g,
    (_, before, name, after) => `<script${`${before}${after}`.replace(/ defer\b/, '')}>\n${
        Inline(Read(name), name)}</script>`);
const wasm = zlib.gzipSync(fs.readFileSync(path.join(site, 'cpcdigi.wasm')), {level: 9});
page = page.replace(
    '</body>',
    `<script type="application/octet-stream" id="core-wasm">\n${wasm.toString('base64')}\n` +
        '</script>\n</body>');
fs.writeFileSync(output, page);
