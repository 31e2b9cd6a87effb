#!/usr/bin/env python3
"""Writes the independent reference data of the libvelmormag tests.

Run once by hand (Debian: python3-numpy, python3-scipy); the outputs are committed and
the build needs neither package:

    python3 magnetometer/tests/tools/make_reference.py magnetometer/tests/data
"""
import sys

import numpy as np
from scipy.signal import freqz
from scipy.spatial.transform import Rotation


def f32(a):
    return np.asarray(a, dtype=np.float32)


def golden_sphere(n, centre, radius):
    k = np.arange(n)
    z = 1.0 - (2.0 * k + 1.0) / n
    r = np.sqrt(1.0 - z * z)
    phi = np.pi * (3.0 - np.sqrt(5.0)) * k
    pts = np.stack([r * np.cos(phi), r * np.sin(phi), z], axis=1)
    return f32(np.asarray(centre) + radius * pts)


def lstsq_sphere(samples):
    s = samples.astype(np.float64)
    a = np.column_stack([s, np.ones(len(s))])
    b = -(s * s).sum(axis=1)
    p, *_ = np.linalg.lstsq(a, b, rcond=None)
    centre = -0.5 * p[:3]
    radius = np.sqrt(centre @ centre - p[3])
    return centre, radius


def sphere_cases():
    rng = np.random.default_rng(20240611)
    cases = []
    good = golden_sphere(35, (0.1, -0.2, 0.3), 0.5)
    cases.append(("good35", good))
    cases.append(("small", golden_sphere(35, (0.1, -0.2, 0.3), 0.15)))
    cases.append(("large", golden_sphere(35, (0.1, -0.2, 0.3), 0.9)))
    noisy = golden_sphere(18, (-0.3, 0.05, 0.2), 0.42) + f32(rng.normal(0.0, 0.002, (18, 3)))
    cases.append(("noisy18", f32(noisy)))
    # A flat turn: a horizontal circle with sensor noise. Its sphere is barely
    # determined, yet the acceptance test passes it.
    t = np.linspace(0.0, 2.0 * np.pi, 35, endpoint=False)
    circle = np.stack([0.12 + 0.35 * np.sin(t), -0.25 + 0.35 * np.cos(t), np.full_like(t, 0.08 - 0.30)], axis=1)
    while True:
        c = f32(circle + rng.normal(0.0, 0.004, circle.shape))
        centre, radius = lstsq_sphere(c)
        d = np.linalg.norm(c - centre, axis=1) / radius
        if 0.2 < radius < 0.8 and d.min() >= 0.9 and d.max() <= 1.1:
            break
    cases.append(("flatcircle", c))
    return cases


def main(out):
    with open(f"{out}/sphere_cases.csv", "w") as f:
        f.write("# case,name,n,centre x,y,z,radius (numpy lstsq); then n sample rows s,x,y,z\n")
        for name, samples in sphere_cases():
            centre, radius = lstsq_sphere(samples)
            f.write(f"case,{name},{len(samples)},{centre[0]:.12g},{centre[1]:.12g},{centre[2]:.12g},{radius:.12g}\n")
            for x, y, z in samples:
                f.write(f"s,{x:.9g},{y:.9g},{z:.9g}\n")

    with open(f"{out}/rotations.csv", "w") as f:
        f.write("# body-to-ENU matrix r00..r22 (row-major), quaternion x,y,z,w with w >= 0\n")
        for rot in Rotation.random(10, random_state=7):
            m = rot.as_matrix()
            q = rot.as_quat()
            if q[3] < 0:
                q = -q
            f.write(",".join(f"{v:.15g}" for v in list(m.ravel()) + list(q)) + "\n")

    with open(f"{out}/freqz.csv", "w") as f:
        f.write("# rate rad/s,dt s,1/|H| of b={0.12,0.12} a={1,-0.76} at |rate|*dt/pi rad/sample\n")
        b = np.array([0.12, 0.12], dtype=np.float32).astype(np.float64)
        a = np.array([1.0, -0.76], dtype=np.float32).astype(np.float64)
        for rate in (1.0, 10.0, 13.7, 20.0):
            dt = 0.02
            w = np.float32(np.float32(rate) * np.float32(dt)) / np.pi
            _, h = freqz(b, a, worN=[w])
            f.write(f"{rate},{dt},{1.0 / abs(h[0]):.12g}\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
