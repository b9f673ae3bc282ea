/* Plays sound 1 of sfx.h on the Amstrad CPC, then returns to BASIC.
 *
 * sfx.h holds the sounds and the player that plays them; cpcdigi makes it:
 *     cpcdigi 2 sfx.h a.wav b.wav
 * Build this program beside it with SDCC, starting it with cpc_start.s:
 *     sdasz80 -o cpc_start.rel cpc_start.s
 *     sdcc -mz80 -c play.c
 *     sdcc -mz80 --no-std-crt0 --code-loc 0x4000 --data-loc 0 -o play.ihx cpc_start.rel play.rel
 *     makebin -p -o 0x4000 play.ihx play.bin
 * Put play.bin on a disk as PLAY.BIN, a binary file with its AMSDOS header
 * (loaded at &4000), and on the CPC type:
 *     MEMORY &3FFF
 *     LOAD "PLAY.BIN"
 *     CALL &4000
 */

#include "sfx.h"

void main(void)
{
    sfx_play(sfx_sound1, SFX_SOUND1_LENGTH);
}
