; Plays sound 1 of sfx.asm on the Amstrad CPC, then returns to BASIC.
;
; sfx.asm holds the sounds and the player that plays them; cpcdigi makes it:
;     cpcdigi 2 sfx.asm a.wav b.wav
; Assemble this program beside it with either of:
;     pasmo --bin play.asm play.bin
;     z80asm -o play.bin play.asm
; Put play.bin on a disk as PLAY.BIN, a binary file with its AMSDOS header
; (pasmo --amsdos writes one), and on the CPC type:
;     MEMORY &3FFF
;     LOAD "PLAY.BIN"
;     CALL &4000

        org 16384               ; &4000: BASIC stays below it after MEMORY &3FFF

        ld hl,sfx_sound1        ; the sound
        ld de,sfx_sound1_length ; its length in bytes
        call sfx_play           ; plays it, with interrupts off meanwhile
        ret                     ; back to BASIC

        include "sfx.asm"
