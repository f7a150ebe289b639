#!/usr/bin/python3
"""Independent oracle for the FiSH codec and the DH1080 key agreement.

Blowfish comes from Debian's python3-pycryptodome (its own cipher code, not
OpenSSL's), DH1080 from Python integers and SHA-256 from hashlib; the FiSH and
DH1080 text forms are written out here from their published description.
Prints the test vectors as JSON. fish_vectors.json next to this file is its
committed output, regenerated with:

    /usr/bin/python3 oracle.py > fish_vectors.json
"""
import base64
import hashlib
import json
import struct
import sys

from Cryptodome.Cipher import Blowfish

FISH_ALPHABET = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
PRIME_TEXT = ("++ECLiPSE+is+proud+to+present+latest+FiSH+release+featuring+even+more+security+for+you"
              "+++shouts+go+out+to+TMG+for+helping+to+generate+this+cool+sophie+germain+prime+number"
              "++++/C32L")
GENERATOR = 2
SIZE = 135  # bytes of a 1080-bit value


def fish_encrypt(plain, key):
    """ECB block by block, zero-filled; each block R then L, low 6 bits first."""
    if len(plain) % 8:
        plain += b"\0" * (8 - len(plain) % 8)
    cipher = Blowfish.new(key, Blowfish.MODE_ECB)
    out = []
    for i in range(0, len(plain), 8):
        left, right = struct.unpack(">II", cipher.encrypt(plain[i:i + 8]))
        for word in (right, left):
            for _ in range(6):
                out.append(FISH_ALPHABET[word & 63])
                word >>= 6
    return "".join(out)


def decrypted_form(plain):
    """What decryption gives back: zero bytes, CR and LF are dropped."""
    return bytes(b for b in plain if b not in (0, 10, 13))


def dh_b64encode(data):
    text = base64.b64encode(data).decode("ascii")
    return text.replace("=", "") if "=" in text else text + "A"


def minimal_bytes(number):
    return number.to_bytes((number.bit_length() + 7) // 8, "big")


def fish_key(shared):
    return dh_b64encode(hashlib.sha256(minimal_bytes(shared)).digest())


PRIME = int.from_bytes(base64.b64decode(PRIME_TEXT), "big")


def fixed_private(label, index=0):
    seed = hashlib.sha512(("%s/%d" % (label, index)).encode()).digest()
    return int.from_bytes(seed * 3, "big") % (PRIME - 3) + 2


def dh_pair(name, a, b):
    pub_a, pub_b = pow(GENERATOR, a, PRIME), pow(GENERATOR, b, PRIME)
    shared = pow(pub_b, a, PRIME)
    assert shared == pow(pub_a, b, PRIME)
    return {
        "name": name,
        "a_private_hex": a.to_bytes(SIZE, "big").hex(),
        "b_private_hex": b.to_bytes(SIZE, "big").hex(),
        "a_public": dh_b64encode(pub_a.to_bytes(SIZE, "big")),
        "b_public": dh_b64encode(pub_b.to_bytes(SIZE, "big")),
        "b_public_minimal": dh_b64encode(minimal_bytes(pub_b)),
        "shared_hex": minimal_bytes(shared).hex(),
        "key": fish_key(shared),
    }


def search(label, a, wanted):
    """First fixed private key b (by index) whose pair with a has `wanted`."""
    index = 0
    while True:
        b = fixed_private(label, index)
        if wanted(b):
            return b
        index += 1


def main():
    a = fixed_private("alice")
    b = fixed_private("bob")
    short = 1 << (8 * (SIZE - 1))
    pub_a = pow(GENERATOR, a, PRIME)
    pairs = [
        dh_pair("ordinary", a, b),
        dh_pair("shared value with a leading zero byte", a,
                search("zero-shared", a, lambda x: pow(pub_a, x, PRIME) < short)),
        dh_pair("public value with a leading zero byte", a,
                search("zero-public", a, lambda x: pow(GENERATOR, x, PRIME) < short)),
    ]

    ascii_key = b"zerovan test key"
    other_key = "Schl\u00fcssel \u2713 \u9375".encode("utf-8")
    texts = [
        ("empty", b"", ascii_key),
        ("1 byte", b"a", ascii_key),
        ("8 bytes", b"abcdefgh", ascii_key),
        ("9 bytes", b"123456789", ascii_key),
        ("257 bytes", bytes((i * 37 + 11) % 256 for i in range(257)), ascii_key),
        ("non-ASCII key", "gr\u00fc\u00dfe aus K\u00f6ln \u2615".encode("utf-8"), other_key),
        ("agreed key", b"hello over DH1080", pairs[0]["key"].encode("ascii")),
    ]
    ciphers = []
    for name, plain, key in texts:
        split = [plain[i:i + 256] for i in range(0, len(plain), 256)]
        if not split or len(split[-1]) == 256:
            split.append(b"")
        ciphers.append({
            "name": name,
            "key_hex": key.hex(),
            "plain_hex": plain.hex(),
            "decrypted_hex": decrypted_form(plain).hex(),
            "cipher": fish_encrypt(plain, key),
            "split_lines": ["+OK " + fish_encrypt(part, key) for part in split],
        })

    dh_texts = [{"hex": bytes((i * 91 + 7) % 256 for i in range(n)).hex(),
                 "text": dh_b64encode(bytes((i * 91 + 7) % 256 for i in range(n)))}
                for n in (1, 2, 3, 4, 32, 134, 135)]

    json.dump({
        "fish": ciphers,
        "dh1080": {
            "prime_hex": PRIME.to_bytes(SIZE, "big").hex(),
            "generator": GENERATOR,
            "pairs": pairs,
            "texts": dh_texts,
        },
    }, sys.stdout, indent=1, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
