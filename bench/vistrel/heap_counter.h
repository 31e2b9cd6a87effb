/* Counts the bytes that the heap hands out and takes back while counting is on, and the
 * highest balance they reached; linked into vistrel_bench, whose memory counters read it.
 * Off, it costs one load per call of an allocation function. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the balance and its highest value to 0 and starts counting. */
void heapCounterStart(void);
/* Stops counting. */
void heapCounterStop(void);
/* Bytes handed out minus bytes taken back since the start (negative when more blocks
 * older than the start were freed than new ones made). */
long long heapCounterBalance(void);
/* The highest balance since the start. */
long long heapCounterPeak(void);

#ifdef __cplusplus
}
#endif
