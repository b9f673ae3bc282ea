// A sound's waveform on a canvas of its list item: the sound as given above,
// what the CPC plays below, on one time axis; where a check's limit falls in
// a sound it refuses; a playhead while either plays. Plain canvas, drawn from
// peaks (the least and greatest value in each of a fixed number of spans of
// the sound, from the worker), one rectangle a pixel column, so the longest
// sound draws as fast as the shortest.
'use strict';

const CpcdigiWaveform = (() => {
    const kLaneGap = 2;                 // CSS pixels between the two lanes
    const kOriginalColour = '#6b7078';  // the sound as given: grey
    const kLimitColour = '#a4161a';     // the page's colour for refusals
    const kPastLimit = 'rgba(164, 22, 26, 0.16)';
    const kPlayheadColour = '#1d1f21';
    const kMidlineColour = 'rgba(0, 0, 0, 0.12)';

    // The canvas's size in device pixels, following its size on the page.
    function Fit(canvas) {
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
        const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        return ratio;
    }

    // One lane, from column `first` on: each pixel column spans its share of
    // the peaks, from the least to the greatest of them (at least one pixel,
    // so silence shows).
    function DrawLane(context, peaks, first, columns, top, height, colour) {
        const bins = peaks.length / 2;
        const middle = top + height / 2;
        context.fillStyle = colour;
        context.beginPath();
        for (let x = 0; x < columns; ++x) {
            const from = Math.floor((x * bins) / columns);
            const to = Math.max(from + 1, Math.floor(((x + 1) * bins) / columns));
            let low = 1;
            let high = -1;
            for (let bin = from; bin < to && bin < bins; ++bin) {
                low = Math.min(low, peaks[2 * bin]);
                high = Math.max(high, peaks[2 * bin + 1]);
            }
            if (high < low)
                continue;
            // Whole pixels, so that each column is crisp.
            const y = Math.floor(middle - (high * height) / 2);
            context.rect(first + x, y, 1, Math.max(1, Math.ceil(middle - (low * height) / 2) - y));
        }
        context.fill();
    }

    // The lanes' places: {top, height} of each, in device pixels.
    function Lanes(canvas, ratio) {
        const gap = Math.round(kLaneGap * ratio);
        const height = Math.floor((canvas.height - gap) / 2);
        return {original: {top: 0, height}, cpc: {top: height + gap, height}};
    }

    // Draws `view` on `canvas`: {original: {peaks, seconds} | null, cpc:
    // {peaks, seconds, offsetSeconds: where it starts on the axis (a trimmed
    // sound's first sample kept)} | null, colour (the CPC's lane),
    // limitSeconds (null for none), playhead: {lane: 'original' | 'cpc',
    // seconds} | null}, all in seconds of the sound as given. The
    // lanes are drawn again only when the view or the size changed; a
    // playhead alone is drawn over the lanes kept aside.
    function Draw(canvas, view) {
        const ratio = Fit(canvas);
        const key = [
            canvas.width, canvas.height, view.colour, view.limitSeconds,
            view.original && view.original.peaks, view.cpc && view.cpc.peaks,
            view.cpc && view.cpc.offsetSeconds
        ];
        let kept = canvas.cpcdigiLanes;
        if (!kept || kept.key.some((part, i) => part !== key[i])) {
            kept = {key, image: document.createElement('canvas')};
            kept.image.width = canvas.width;
            kept.image.height = canvas.height;
            DrawLanes(kept.image, ratio, view);
            canvas.cpcdigiLanes = kept;
        }
        const context = canvas.getContext('2d');
        context.clearRect(0, 0, canvas.width, canvas.height);
        context.drawImage(kept.image, 0, 0);
        if (view.playhead) {
            const lane = Lanes(canvas, ratio)[view.playhead.lane];
            const x = Math.round((view.playhead.seconds / Axis(view)) * canvas.width);
            context.fillStyle = kPlayheadColour;
            context.fillRect(
                Math.min(x, canvas.width - ratio), lane.top, Math.max(1, ratio), lane.height);
        }
    }

    // The seconds the canvas's width stands for: the longer of the two lanes.
    function Axis(view) {
        return Math.max(
            view.original ? view.original.seconds : 0,
            view.cpc ? (view.cpc.offsetSeconds || 0) + view.cpc.seconds : 0, view.limitSeconds || 0,
            1e-3);
    }

    function DrawLanes(canvas, ratio, view) {
        const context = canvas.getContext('2d');
        const lanes = Lanes(canvas, ratio);
        const axis = Axis(view);
        const columns = (seconds) => Math.max(1, Math.round((seconds / axis) * canvas.width));
        for (const lane of [lanes.original, lanes.cpc]) {
            context.fillStyle = kMidlineColour;
            context.fillRect(
                0, lane.top + Math.floor(lane.height / 2), canvas.width, Math.max(1, ratio / 2));
        }
        if (view.original)
            DrawLane(
                context, view.original.peaks, 0, columns(view.original.seconds), lanes.original.top,
                lanes.original.height, kOriginalColour);
        if (view.cpc)
            DrawLane(
                context, view.cpc.peaks,
                Math.round(((view.cpc.offsetSeconds || 0) / axis) * canvas.width),
                columns(view.cpc.seconds), lanes.cpc.top, lanes.cpc.height, view.colour);
        if (view.limitSeconds !== null && view.limitSeconds !== undefined) {
            const x = Math.round((view.limitSeconds / axis) * canvas.width);
            context.fillStyle = kPastLimit;
            context.fillRect(x, 0, canvas.width - x, canvas.height);
            context.fillStyle = kLimitColour;
            context.fillRect(Math.max(0, x - ratio), 0, Math.max(2, 2 * ratio), canvas.height);
        }
    }

    // The seconds at `clientX` on the canvas, for a click that seeks.
    function SecondsAt(canvas, view, clientX) {
        const box = canvas.getBoundingClientRect();
        return Math.max(0, Math.min(1, (clientX - box.left) / box.width)) * Axis(view);
    }

    return {Draw, SecondsAt};
})();
