"""The package's face as a type checker and an interactive user see it: the
README's Python blocks under mypy, the result and error types, the
namespace, and the messages of refused arguments."""

import importlib.util
import os
import pathlib
import pickle
import subprocess
import sys

import numpy as np
import pytest

import vornalt

ROOT = pathlib.Path(__file__).resolve().parents[2]


def readme_python_blocks():
    """The README's Python blocks that readme.py runs, as (line, text)."""
    found = importlib.util.spec_from_file_location("readme", ROOT / "tests" / "readme" / "readme.py")
    readme = importlib.util.module_from_spec(found)
    found.loader.exec_module(readme)
    return [(b.line, b.text) for b in readme.parse(str(ROOT / "README.md"))
            if b.lang in readme.PYTHON and b.kind is None]


def test_readme_python_blocks_type_check(tmp_path):
    # The package itself is checked too: from the build, mypy finds it as
    # source beside the blocks (MYPYPATH), not as an installed package whose
    # errors it hides.
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed for this interpreter (Debian: apt-get install python3-mypy)")
    blocks = readme_python_blocks()
    assert len(blocks) >= 5
    for line, text in blocks:
        (tmp_path / f"readme_line_{line}.py").write_text(text)
    # An installed package (Debian's, in dist-packages) is found through the
    # interpreter's own paths, which mypy refuses in MYPYPATH; it ships
    # py.typed, so mypy checks it as typed.
    package = pathlib.Path(vornalt.__file__).resolve().parents[1]
    env = dict(os.environ)
    if package.name not in ("dist-packages", "site-packages"):
        env["MYPYPATH"] = str(package)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull, "--no-error-summary",
         *sorted(str(p) for p in tmp_path.glob("*.py"))],
        capture_output=True, text=True, cwd=tmp_path, env=env, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr


def test_namespace_holds_the_package_names():
    # vornalt.dask is there once some code has imported it.
    public = {name for name in dir(vornalt) if not name.startswith("_")} - {"dask"}
    assert public == set(vornalt.__all__) - {"__version__"}


def failing_stack():
    a = np.ones((2, 3, 4, 3))
    a[1, 2, 3, 0] = np.nan
    return a


# Each call, its function's name in the messages, and what it returns.
FUNCTIONS = {
    "svd": (lambda a, **kw: vornalt.svd(a, **kw), "svd"),
    "svd values": (lambda a, **kw: vornalt.svd(a, compute_uv=False, **kw), "svd"),
    "svdvals": (lambda a, **kw: vornalt.svdvals(a, **kw), "svdvals"),
    "svd_ex": (lambda a, **kw: vornalt.svd_ex(a, **kw), "svd_ex"),
    "lstsq": (lambda a, **kw: vornalt.lstsq(a, np.ones(a.shape[:-1]), **kw), "lstsq"),
}


@pytest.mark.parametrize("case", FUNCTIONS.values(), ids=FUNCTIONS.keys())
def test_messages_name_the_function_called(case):
    call, name = case
    with pytest.raises(ValueError, match=rf"^vornalt\.{name}: matrices of at most 5 by 5, not 6 by 6$"):
        call(np.ones((6, 6)))
    if name != "svd_ex":
        with pytest.raises(vornalt.LinAlgError, match=rf"^vornalt\.{name}: matrix \(1, 2\) of the stack"):
            call(failing_stack())


@pytest.mark.parametrize("case", FUNCTIONS.values(), ids=FUNCTIONS.keys())
@pytest.mark.parametrize("threads", [2**31, 2**63, -1])
def test_threads_outside_the_range(case, threads):
    call, _ = case
    with pytest.raises(ValueError, match=rf"^threads must be in 0\.\.{2**31 - 1} .*, not {threads}$"):
        call(np.eye(3), threads=threads)


@pytest.mark.parametrize("k", [2**31, -1])
def test_thread_count_setting_outside_the_range(k):
    before = vornalt.get_num_threads()
    with pytest.raises(ValueError, match=rf"^the thread count must be in 0\.\.{2**31 - 1} .*, not {k}$"):
        vornalt.set_num_threads(k)
    with pytest.raises(ValueError, match="the thread count"):
        with vornalt.num_threads(k):
            pass
    assert vornalt.get_num_threads() == before


def test_linalg_error_is_numpys_with_its_attributes():
    with pytest.raises(np.linalg.LinAlgError) as info:
        vornalt.svd(failing_stack())
    err = info.value
    assert type(err) is vornalt.LinAlgError and vornalt.LinAlgError is not np.linalg.LinAlgError
    assert (err.index, err.status, err.detail) == ((1, 2), "NotFinite", ("a", 3, 0))
    again = pickle.loads(pickle.dumps(err))
    assert (type(again), str(again), again.index, again.status, again.detail) == (
        vornalt.LinAlgError, str(err), err.index, err.status, err.detail)


def test_svd_ex_results_are_named():
    a = failing_stack()
    full = vornalt.svd_ex(a)
    assert type(full) is vornalt.SVDExResult and full._fields == ("U", "S", "Vh", "status")
    u, s, vh, status = full
    assert status is full.status and s is full.S and u is full.U and vh is full.Vh
    values = vornalt.svd_ex(a, False, False)
    assert type(values) is vornalt.SVDValuesExResult and values._fields == ("S", "status")
    assert values.S.tobytes() == full.S.tobytes()
    np.testing.assert_array_equal(values.status, [[0, 0, 0], [0, 0, vornalt.Status.NotFinite]])
