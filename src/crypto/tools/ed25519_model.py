"""Ed25519 arithmetic on Python integers (affine and extended coordinates, RFC 8032
section 5.1), used to generate the constant tables and as a test model."""

p = 2**255 - 19
l = 2**252 + 27742317777372353535851937790883648493
d = (-121665 * pow(121666, p - 2, p)) % p
sqrtm1 = pow(2, (p - 1) // 4, p)


def inv(x):
    # Zero has no inverse; keep the old answer (0) rather than raising.
    x %= p
    return pow(x, -1, p) if x else 0


def recover_x(y, sign):
    if y >= p:
        return None
    x2 = (y * y - 1) * inv(d * y * y + 1) % p
    if x2 == 0:
        return None if sign else 0
    x = pow(x2, (p + 3) // 8, p)
    if (x * x - x2) % p != 0:
        x = x * sqrtm1 % p
    if (x * x - x2) % p != 0:
        return None
    if (x & 1) != sign:
        x = p - x
    return x


gy = 4 * inv(5) % p
G = (recover_x(gy, 0), gy)
IDENTITY = (0, 1)


def add(P, Q):
    x1, y1 = P
    x2, y2 = Q
    t = d * x1 * x2 * y1 * y2 % p
    x3 = (x1 * y2 + x2 * y1) * inv(1 + t) % p
    y3 = (y1 * y2 + x1 * x2) * inv(1 - t) % p
    return (x3, y3)


def neg(P):
    return ((-P[0]) % p, P[1])


# Extended coordinates (X, Y, Z, T) with x = X/Z, y = Y/Z, xy = T/Z: the formulas have no
# exceptional points on this curve and need no inversion, so a product costs one inversion.
EXT_IDENTITY = (0, 1, 1, 0)
_D2 = 2 * d % p


def ext(P):
    x, y = P
    return (x, y, 1, x * y % p)


def ext_add(a, b):
    x1, y1, z1, t1 = a
    x2, y2, z2, t2 = b
    A = (y1 - x1) * (y2 - x2) % p
    B = (y1 + x1) * (y2 + x2) % p
    C = _D2 * t1 * t2 % p
    D = 2 * z1 * z2 % p
    E, F, G_, H = B - A, D - C, D + C, B + A
    return (E * F % p, G_ * H % p, F * G_ % p, E * H % p)


def ext_double(a):
    x1, y1, z1, _ = a
    A = x1 * x1 % p
    B = y1 * y1 % p
    C = 2 * z1 * z1 % p
    E = ((x1 + y1) * (x1 + y1) - A - B) % p
    G_ = B - A
    F = G_ - C
    H = -A - B
    return (E * F % p, G_ * H % p, F * G_ % p, E * H % p)


def ext_neg(a):
    x, y, z, t = a
    return ((-x) % p, y, z, (-t) % p)


def affine(a):
    x, y, z, _ = a
    zi = inv(z)
    return (x * zi % p, y * zi % p)


def ext_mul(k, a):
    """k times a for k >= 0, most significant bit first."""
    R = EXT_IDENTITY
    for bit in bin(k)[2:] if k > 0 else "":
        R = ext_double(R)
        if bit == "1":
            R = ext_add(R, a)
    return R


def mul(k, P):
    """k times P; a k of zero or below gives the neutral point."""
    if k <= 0:
        return IDENTITY
    return affine(ext_mul(k, ext(P)))


def encode(P):
    x, y = P
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


def decode(b):
    """Strict decoding: y < p, and x = 0 with the sign bit set is refused."""
    v = int.from_bytes(b, "little")
    y = v & ((1 << 255) - 1)
    sign = v >> 255
    x = recover_x(y, sign)
    if x is None:
        return None
    return (x, y)


def on_curve(P):
    x, y = P
    return (-x * x + y * y - 1 - d * x * x * y * y) % p == 0


def limbs(v):
    """Ten signed 32-bit limbs of widths 26, 25, 26, ... for v in [0, p)."""
    v %= p
    out = []
    for i in range(10):
        w = 26 if i % 2 == 0 else 25
        out.append(v & ((1 << w) - 1))
        v >>= w
    return out


A_MONT = 486662


def sqrt_mod(v):
    r = pow(v, (p + 3) // 8, p)
    if (r * r - v) % p:
        r = r * sqrtm1 % p
    return r if (r * r - v) % p == 0 else None


def hash_map(s):
    """The curve map of 32 arbitrary bytes (Elligator 2 through the Montgomery form),
    written from its published description. Returns (point, branch)."""
    u = int.from_bytes(s, "little") % p
    v = 2 * u * u % p
    w = (v + 1) % p
    x = (w * w - 2 * A_MONT * A_MONT * u * u) % p
    ratio = w * inv(x) % p
    fffb1 = 0x7e71fbefdad61b1720a9c53741fb19e3d19404a8b92a738d22a76975321c41ee
    fffb2 = 0x4d061e0a045a2cf691d451b7c0165fbe51de03460456f7dfd2de6483607c9ae0
    fffb3 = 0x674a110d14c208efb89546403f0da2ed4024ff4ea5964229581b7d8717302c66
    fffb4 = 0x1a43f3031067dbf926c0f4887ef7432eee46fc08a13f4a49853d1903b6b39186
    # r = w x^3 (w x^7)^((p-5)/8) is a candidate root of w/x; c = r^2 x
    r = w * pow(x, 3, p) * pow(w * pow(x, 7, p), (p - 5) // 8, p) % p
    c = r * r * x % p
    if c == w:
        branch, r, z, t = 0, r * fffb2 * u % p, (-A_MONT * v) % p, 0
    elif c == (-w) % p:
        branch, r, z, t = 1, r * fffb1 * u % p, (-A_MONT * v) % p, 0
    else:
        cc = c * sqrtm1 % p
        if cc == w:
            branch, r = 2, r * fffb4 % p
        else:
            branch, r = 3, r * fffb3 % p
        z, t = (-A_MONT) % p, 1
    if (r & 1) != t:
        r = (-r) % p
    X, Y, Z = r * (z + w) % p, (z - w) % p, (z + w) % p
    zi = inv(Z)
    return (X * zi % p, Y * zi % p), branch


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)
