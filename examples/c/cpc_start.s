; The start of a C program that BASIC loads at &4000 and calls (CALL &4000):
; it gives the static variables their first values, as C wants them, then
; runs main on BASIC's stack, and main's return goes back to BASIC. Linked
; first, with --code-loc 0x4000 and --data-loc 0 (the variables follow the
; code), in place of SDCC's own start, which expects a machine of its own.

        .module cpc_start
        .globl  _main
        .globl  s__DATA, l__DATA
        .globl  s__INITIALIZER, s__INITIALIZED, l__INITIALIZER

        .area   _CODE
        ld      bc, #l__DATA            ; variables without a first value: 0
        ld      a, b
        or      a, c
        jr      z, 00001$
        ld      hl, #s__DATA
        ld      (hl), #0
        dec     bc
        ld      a, b
        or      a, c
        jr      z, 00001$
        ld      e, l
        ld      d, h
        inc     de
        ldir
00001$:
        ld      bc, #l__INITIALIZER     ; the others: their values, kept after the code
        ld      a, b
        or      a, c
        jp      z, _main
        ld      de, #s__INITIALIZED
        ld      hl, #s__INITIALIZER
        ldir
        jp      _main

        ; The order of the areas in memory: the code and the first values of
        ; variables (both in the file), then the variables.
        .area   _HOME
        .area   _INITIALIZER
        .area   _DATA
        .area   _INITIALIZED
