"""Ed25519 arithmetic on Python integers (affine and extended coordinates, RFC 8032
section 5.1), used to generate the constant tables and as a test model."""

p = 2**255 - 19
l = 2**252 + 27742317777372353535851937790883648493
d = (-121665 * pow(121666, p - 2, p)) % p
sqrtm1 = pow(2, (p - 1) // 4, p)


def inv(x):
    return pow(x, p - 2, p)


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


def mul(k, P):
    R = IDENTITY
    while k > 0:
        if k & 1:
            R = add(R, P)
        P = add(P, P)
        k >>= 1
    return R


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
