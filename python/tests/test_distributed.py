"""A distributed run: a LocalCluster of two worker processes on this machine
(loopback only, no dashboard) applies the ufuncs to a Dask DataFrame read
from partitioned CSV files and to a chunked Dask array; every result equals
the one computed in this process, bit for bit. The workers are new Python
processes: they import kavwumod as installed, and the ufuncs reach them by
pickling, which finds each by its name."""
import glob

import numpy as np
import pandas as pd
import pytest

import kavwumod
from support import FUNCTIONS, bits, mixed

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, local_directory=str(tmp_path_factory.mktemp("dask")))
    with cluster, distributed.Client(cluster) as client:
        yield client


def write_parts(folder, parts=4, rows=2500):
    rng = np.random.default_rng(20261215)
    for k in range(parts):
        x = mixed(rng, rows)
        units = rng.choice([0.01, 0.05, 1.0, 0.25], rows)
        frame = pd.DataFrame({"price": x, "unit": units, "length": rng.choice([3.0, 4.0, 8.0], rows)})
        frame.loc[frame.index % 97 == 5, "price"] = np.nan  # blank fields
        frame.to_csv(folder / f"part-{k}.csv", index=False)
    return str(folder / "part-*.csv")


def test_ufuncs_on_a_cluster(client, tmp_path):
    assert len(client.scheduler_info()["workers"]) == 2
    # Each worker imports the package as installed (as this process does:
    # from site-packages, or from the tree for an editable install), in its
    # own process.
    where = client.run(lambda: (kavwumod.__file__, __import__("os").getpid()))
    assert len({pid for _, pid in where.values()}) == 2
    assert all(path == kavwumod.__file__ for path, _ in where.values()), where
    pattern = write_parts(tmp_path)
    lazy = dd.read_csv(pattern)
    here = pd.concat([pd.read_csv(path) for path in sorted(glob.glob(pattern))], ignore_index=True)

    computed = {
        "round_unit": kavwumod.round_unit(lazy["price"], lazy["unit"]),
        "round": kavwumod.round(lazy["price"], 2),
        "round_decimals": kavwumod.round_decimals(lazy["price"], 3),
        "mod": kavwumod.mod(lazy["price"], 0.7),
        "trunc_len": kavwumod.trunc_len(lazy["price"], lazy["length"]),
        "floor": kavwumod.floor(lazy[["price", "unit"]]),
        "sqrt status": lazy["price"].map_partitions(lambda s: kavwumod.sqrt_status(s)[1]),
    }
    results = dict(zip(computed, client.compute(list(computed.values()), sync=True)))
    expected = {
        "round_unit": kavwumod.round_unit(here["price"], here["unit"]),
        "round": kavwumod.round(here["price"], 2),
        "round_decimals": kavwumod.round_decimals(here["price"], 3),
        "mod": kavwumod.mod(here["price"], 0.7),
        "trunc_len": kavwumod.trunc_len(here["price"], here["length"]),
        "floor": kavwumod.floor(here[["price", "unit"]]),
        "sqrt status": kavwumod.sqrt_status(here["price"])[1],
    }
    for name, want in expected.items():
        got = results[name]
        assert got.shape == want.shape, name
        assert (bits(got.to_numpy().reshape(-1) if name != "sqrt status" else got.to_numpy().astype(float))
                == bits(want.to_numpy().reshape(-1) if name != "sqrt status" else want.to_numpy().astype(float))
                ).all(), name

    x = mixed(np.random.default_rng(5), 100_000)
    chunked = da.from_array(x, chunks=12_500)
    got_round, got_floor = client.compute([kavwumod.round_unit(chunked, 0.01), kavwumod.floor(chunked)], sync=True)
    assert (bits(got_round) == bits(kavwumod.round_unit(x, 0.01))).all()
    assert (bits(got_floor) == bits(kavwumod.floor(x))).all()


def test_a_persisted_result_stays_with_its_function(client):
    """After one function's results are persisted on the workers, every
    other function computed on the same Series gives its own: Dask keys a
    Series.map task by the function's token, and ufuncs named as numpy's
    (floor, ceil, sqrt, ...) all had the token of None."""
    x = mixed(np.random.default_rng(8), 4000)
    series = dd.from_pandas(pd.Series(x, name="x"), npartitions=4)
    floors = series.map(kavwumod.floor, meta=("x", "f8")).persist()
    distributed.wait(floors)
    for f in [f for f in FUNCTIONS if f.second is None]:
        got = series.map(f.ufunc, meta=("x", "f8")).compute()
        assert (bits(got.to_numpy()) == bits(f.ufunc(x))).all(), f.name
    assert (bits(floors.compute().to_numpy()) == bits(kavwumod.floor(x))).all()
