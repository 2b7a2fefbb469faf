"""The module's results are the C++ library's, bit for bit: CSVDX called on
each matrix alone (through csvd_helper) for svd, the least-squares example's
leastSquares for lstsq."""

import numpy as np
import pytest

import vornalt
from conftest import MAXDIM, SHAPES, random_matrices


def bit_set(rng, m, n):
    """Matrices of one shape across the routine's paths: Gaussian, integer,
    rank-deficient, and scaled outside CSVDX's working window (1e-12 and 1e25
    parts)."""
    parts = [random_matrices(rng, (6, m, n), kind) for kind in ("complex", "integer", "deficient")]
    parts.append(1e-12 * random_matrices(rng, (3, m, n)))
    parts.append(1e25 * random_matrices(rng, (3, m, n)))
    parts.append(np.zeros((1, m, n)))
    return np.concatenate(parts)


def same_bits(got, want):
    got, want = np.asarray(got), np.asarray(want)
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("m,n", SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_svd_bits(helper, rng, m, n):
    a = bit_set(rng, m, n)
    flip = m < n
    # The routine's own matrix: A, or A^H when M < N.
    own = np.conj(np.swapaxes(a, -1, -2)) if flip else a
    rm, rn = own.shape[-2:]
    blocks = helper.blocks(own, rm, rn)
    for full in (True, False):
        nu = rm if full else rn
        ref = helper.svd(blocks, rm, rn, 0, nu, rn)
        assert np.all(ref["status"][:, 0] == 0)
        u, s, vh = vornalt.svd(a, full_matrices=full, threads=3)
        same_bits(s, ref["s"][:, :rn])
        U = ref["u"][:, :rm, :nu]
        V = ref["v"][:, :rn, :rn]
        if not flip:
            same_bits(u, U)
            same_bits(vh, np.conj(np.swapaxes(V, -1, -2)))
        else:
            same_bits(u, V)
            same_bits(vh, np.conj(np.swapaxes(U, -1, -2)))
    ref = helper.svd(blocks, rm, rn, 0, 0, 0)
    same_bits(vornalt.svd(a, compute_uv=False), ref["s"][:, :rn])


LSTSQ_SHAPES = [(m, n) for m, n in SHAPES if n <= m and n < MAXDIM]


@pytest.mark.parametrize("m,n", LSTSQ_SHAPES, ids=[f"{m}x{n}" for m, n in LSTSQ_SHAPES])
def test_lstsq_bits(helper, rng, m, n):
    a = bit_set(rng, m, n)
    count = len(a)
    per_call = MAXDIM - n
    # K columns in one call, and K beyond one call (taken in chunks): each
    # column's solution is the one leastSquares gives for it alone.
    for k in sorted({1, per_call, per_call + 2}):
        b = random_matrices(rng, (count, m, k))
        x, _, rank, s = vornalt.lstsq(a, b)
        for j in range(k):
            ref = helper.lstsq(helper.blocks(a, m, n), helper.blocks(b[:, :, j:j + 1], m, 1), m, n, 1)
            assert np.all(ref["rank"] >= 0)
            same_bits(x[:, :, j], ref["x"][:, :n, 0])
            same_bits(s, ref["s"][:, :n])
            np.testing.assert_array_equal(rank, ref["rank"])
        if k <= per_call:
            ref = helper.lstsq(helper.blocks(a, m, n), helper.blocks(b, m, k), m, n, k)
            same_bits(x, ref["x"][:, :n, :k])
