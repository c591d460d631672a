// kavwumod._core: the C library's functions for the Python package, per value
// and per column. The package's Python layer turns whatever the caller passed
// into native float64 buffers; this layer only checks them and calls the
// library, with the GIL released for long columns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <kavwumod/kavwumod.h>

#include <string>

namespace py = pybind11;

namespace {

// Columns at least this long run with the GIL released; below it the cost of
// releasing and taking it back would show.
constexpr size_t RELEASE_GIL_FROM = 4096;

using ValueFn = int32_t (*)(double, double*);
using PairValueFn = int32_t (*)(double, double, double*);
using ColumnFn = size_t (*)(size_t, const double*, double*, int32_t*, const kav_options*);
using PairColumnFn = size_t (*)(size_t, const double*, const double*, double*, int32_t*, const kav_options*);
using PairScalarColumnFn = size_t (*)(size_t, const double*, double, double*, int32_t*, const kav_options*);

// One function of the library in both forms. Functions of one operand have
// `value` and `column`; functions of two have the `pair_` members.
struct Function {
    const char* name;
    ValueFn value = nullptr;
    ColumnFn column = nullptr;
    PairValueFn pair_value = nullptr;
    PairColumnFn pair_column = nullptr;
    PairScalarColumnFn pair_scalar_column = nullptr;

    int operands() const { return value ? 1 : 2; }
};

const Function FUNCTIONS[] = {
    {"abs", kav_abs, kav_abs_n},
    {"sign", kav_sign, kav_sign_n},
    {"sqrt", kav_sqrt, kav_sqrt_n},
    {"recip", kav_recip, kav_recip_n},
    {"ceil", kav_ceil, kav_ceil_n},
    {"floor", kav_floor, kav_floor_n},
    {"snap", kav_snap, kav_snap_n},
    {"int", kav_int, kav_int_n},
    {"round1", kav_round1, kav_round1_n},
    {"mod", nullptr, nullptr, kav_mod, kav_mod_n, kav_mod_ns},
    {"round", nullptr, nullptr, kav_round, kav_round_n, kav_round_ns},
    {"trunc_len", nullptr, nullptr, kav_trunc_len, kav_trunc_len_n, kav_trunc_len_ns},
};

// A one-dimensional, contiguous, native array of T (writable if asked), or a
// TypeError naming the argument.
template <class T>
T* column_data(const py::object& object, const char* what, bool writable, size_t& n) {
    using Exact = py::array_t<T, py::array::c_style>;
    if (!Exact::check_(object) || py::reinterpret_borrow<py::array>(object).ndim() != 1)
        throw py::type_error(std::string(what) + " must be a one-dimensional contiguous array of " +
                             std::string(py::str(py::dtype::of<T>())));
    auto array = py::reinterpret_borrow<py::array>(object);
    if (writable && !array.writeable()) throw py::value_error(std::string(what) + " is read-only");
    n = static_cast<size_t>(array.shape(0));
    return static_cast<T*>(const_cast<void*>(array.data()));
}

py::tuple value(const Function& f, double x, py::object y) {
    double result;
    int32_t status;
    if (f.operands() == 1) {
        if (!y.is_none()) throw py::type_error(std::string(f.name) + " takes one operand");
        status = f.value(x, &result);
    } else {
        status = f.pair_value(x, y.cast<double>(), &result);
    }
    return py::make_tuple(result, status);
}

// Computes f over the column x (and y: None, a float, or a column of the same
// length) into `out`, and the status codes into `status` unless it is None.
// Returns how many values are not KAV_OK.
size_t column(const Function& f, py::object x, py::object y, py::object out, py::object status) {
    size_t n, n_out, n_other;
    const double* px = column_data<double>(x, "x", false, n);
    double* pout = column_data<double>(out, "out", true, n_out);
    if (n_out != n) throw py::value_error("out has another length than x");
    int32_t* pstatus = nullptr;
    if (!status.is_none()) {
        pstatus = column_data<int32_t>(status, "status", true, n_other);
        if (n_other != n) throw py::value_error("status has another length than x");
    }
    const double* py_column = nullptr;
    double y_scalar = 0;
    if (f.operands() == 1) {
        if (!y.is_none()) throw py::type_error(std::string(f.name) + " takes one operand");
    } else if (py::isinstance<py::float_>(y)) {
        y_scalar = y.cast<double>();
    } else {
        py_column = column_data<double>(y, "y", false, n_other);
        if (n_other != n) throw py::value_error("y has another length than x");
    }

    auto run = [&] {
        if (f.operands() == 1) return f.column(n, px, pout, pstatus, nullptr);
        if (py_column) return f.pair_column(n, px, py_column, pout, pstatus, nullptr);
        return f.pair_scalar_column(n, px, y_scalar, pout, pstatus, nullptr);
    };
    if (n < RELEASE_GIL_FROM) return run();
    py::gil_scoped_release unlocked;
    return run();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The kavwumod C library, per value and per column (the package's compiled core).";

    py::class_<Function>(m, "Function")
        .def_property_readonly("name", [](const Function& f) { return f.name; })
        .def_property_readonly("operands", &Function::operands)
        .def("value", &value, py::arg("x"), py::arg("y") = py::none(),
             "(result, status) of one value; y is the second operand of a function of two.")
        .def("column", &column, py::arg("x"), py::arg("y"), py::arg("out"), py::arg("status"),
             "Computes a column into out (and status, unless None); returns the count of values not OK.")
        .def("__repr__", [](const Function& f) { return std::string("<kavwumod C function ") + f.name + ">"; });

    py::dict functions;
    for (const Function& f : FUNCTIONS) functions[f.name] = py::cast(&f, py::return_value_policy::reference);
    m.attr("functions") = functions;

    m.attr("OK") = KAV_OK;
    m.attr("MISSING_OPERAND") = KAV_MISSING_OPERAND;
    m.attr("INVALID_ARGUMENT") = KAV_INVALID_ARGUMENT;
    m.attr("RELEASE_GIL_FROM") = RELEASE_GIL_FROM;
    m.def("status_name", &kav_status_name, py::arg("status"), "The name the C library gives a status code.");
    m.def("library_version", &kav_version, "The C library's version.");
}
