/*
 * Drives libvelmormag from C as a sensor stack does: accelerometer samples are stored,
 * every magnetometer sample runs one calibration and fusion step, and the results are
 * read back.
 *
 *   example_velmormag_calibrate RECORDING.csv
 *
 * RECORDING.csv holds one sample per line, A,<t_ns>,<x>,<y>,<z> (accelerometer, m/s^2)
 * or M,<t_ns>,<x>,<y>,<z> (magnetometer, gauss); lines starting with '#' are skipped.
 * magnetometer/data/synthetic_tumble_turn.csv is such a recording.
 *
 * The program links libvelmormag_test.so, the library with a settable calibration path,
 * and keeps the calibration file in a temporary directory, which it removes at the end.
 * The shipped libvelmormag.so always uses /data/misc/sensor/magpara.
 */
#include <velmormag.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Only in libvelmormag_test.so: the calibration file's path (empty, that is no file,
 * until set). Call it before VELMOR_Init. */
void velmor_test_set_calib_path(const char* path);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING.csv\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "r");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    char dir[] = "/tmp/velmormag-example-XXXXXX";
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    char calibPath[sizeof dir + 16];
    snprintf(calibPath, sizeof calibPath, "%s/magpara", dir);
    velmor_test_set_calib_path(calibPath);  /* the shipped library: /data/misc/sensor/magpara */

    MagChipInfo chip = {0, 0};
    VELMOR_Init(&chip);                    /* reads the calibration file, if any */
    char line[256];
    int samples = 0, accuracy = -1;
    while (fgets(line, sizeof line, in) != NULL) {
        char kind;
        long long t_ns;
        float x, y, z;
        if (line[0] == '#' || sscanf(line, "%c,%lld,%f,%f,%f", &kind, &t_ns, &x, &y, &z) != 5) continue;
        if (kind == 'A') {
            MagLibEvent acc = {t_ns, {x, y, z}, 0};  /* m/s^2, device axes */
            VELMOR_SetAccData(&acc);
        } else if (kind == 'M') {
            MagLibEvent mag = {t_ns, {x, y, z}, 0}, out;  /* gauss */
            VELMOR_Calibrating(&mag, &out);        /* out: field and offset in uT, accuracy 0..3 */
            MagLibEvent o;
            VELMOR_GetOrientation(&o);             /* azimuth, pitch, roll in degrees */
            ++samples;
            if (out.accuracy != accuracy)
                printf("sample %3d: accuracy %d, offset %.1f %.1f %.1f uT, azimuth %.1f\n", samples, out.accuracy,
                       out.data[3], out.data[4], out.data[5], o.data[0]);
            accuracy = out.accuracy;
        }
    }
    fclose(in);

    /* A full calibration (accuracy 3) was saved: one line "x y z radius" in gauss. */
    char saved[128] = "";
    FILE* calib = fopen(calibPath, "r");
    if (calib != NULL) {
        if (fgets(saved, sizeof saved, calib) == NULL) saved[0] = '\0';
        fclose(calib);
        saved[strcspn(saved, "\r\n")] = '\0';
    }
    printf("%d magnetometer samples; calibration file: %s\n", samples, saved[0] ? saved : "(none)");
    unlink(calibPath);
    rmdir(dir);
    return 0;
}
