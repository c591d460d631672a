// kavwumod._core: the C library's functions as numpy ufuncs.
//
// One ufunc per function of the library's description (catalog/functions.h)
// that Python has, and round_decimals, Python's own; each has a
// companion `<name>_status` with a second output, the int32 status codes.
// Each has two loops: float64 operands, and Python objects (None and pd.NA
// missing, anything else through float()), which text arrays take too.
// numpy does the rest: broadcasting, out=, where=, casting, shapes and the
// __array_ufunc__ protocol.
//
// The caller's floating-point state is left alone on every path: the
// library's column forms leave it as they find it, a count of decimals
// becomes its unit by the library's table (kav_decimal_unit), and whatever
// Python computes for us in floating point (float() of text or of a
// Fraction, the repr of a refused number) runs under the default state held
// for the purpose (HeldFloatingPoint), so that an exception the caller has
// unmasked, the inexact one say, cannot trap there.
//
// An inner loop hands numpy's pieces to the library's column forms: a
// contiguous float64 operand is passed where it lies, a second operand of
// stride 0 (one value for all) goes to kav_F_ns, and anything else (other
// strides, objects, decimals) is gathered into a small buffer first.
// Results and statuses go straight to a contiguous output, or through a
// buffer to a strided one. numpy releases the GIL around the float64 loops;
// it keeps it for the object loops, which need it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_20_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <kavwumod/kavwumod.h>

#include "catalog/functions.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Column = kav_column1_fn;
using PairColumn = kav_column2_fn;
using PairScalarColumn = kav_column2s_fn;

// One ufunc's worth of the library: a function of one operand (`column`) or
// of two (`pair`, `pair_scalar`).
struct Function {
    const char* name;         // the Python name (and the ufunc's, but see ufunc_name)
    const char* c_name;       // kav_<c_name>
    const char* second;       // the second operand's name, or null
    Column column;
    PairColumn pair;
    PairScalarColumn pair_scalar;
    bool decimals;            // round_decimals: the second operand counts decimals
};

// A row of the library's functions (catalog/functions.h) as a ufunc, where
// Python has a function of its own for it (it has none for round1:
// round_unit with the unit 1 gives it).
#define KAV_UFUNC_ROW(name, slot, constant, operands, second, python, r)                                  \
    {#python, #name, *#second ? #second : nullptr, KAV_BY_OPERANDS(operands, kav_##name##_n, nullptr),   \
     KAV_BY_OPERANDS(operands, nullptr, kav_##name##_n), KAV_BY_OPERANDS(operands, nullptr, kav_##name##_ns), \
     false},

const Function ROWS[] = {
    KAV_LIBRARY_FUNCTIONS(KAV_UFUNC_ROW)
    // Python's own: rounding to d decimals, the library's rounding with the
    // library's unit of d decimals.
    {"round_decimals", "round", "d", nullptr, kav_round_n, kav_round_ns, true},
};

#undef KAV_UFUNC_ROW

// The rows that are Python functions.
const std::vector<const Function*>& functions_of_python() {
    static const std::vector<const Function*> chosen = [] {
        std::vector<const Function*> rows;
        for (const Function& f : ROWS)
            if (*f.name) rows.push_back(&f);
        return rows;
    }();
    return chosen;
}

// The name a ufunc reports as __name__ (and its companion's, with
// "_status"): kav_ and its Python name, which numpy has for none of its own.
// Dask tokenizes a ufunc whose __name__ numpy has too (floor, ceil, sqrt,
// sign, ...) but is not numpy's as None, so that two such ufuncs would share
// a token and, wherever Dask names a task by the token alone (Series.map,
// apply, applymap), one's results; pandas (1.5) sends a ufunc named after
// one of its operators (mod, abs, ...) to the operator instead of calling
// it. Pickling finds every ufunc by this name in kavwumod._core.
std::string ufunc_name(const Function& f, bool status) {
    return std::string("kav_") + f.name + (status ? "_status" : "");
}

// How a loop reads an operand.
enum class Kind : unsigned char {
    Double,    // float64
    Object,    // Python objects: None and pd.NA missing, others through float()
    Decimals,  // int64 counts of decimals d, for the unit nearest 10^-d
    ObjectDecimals,  // Python objects as counts of decimals
};

// One loop of a ufunc: the function, how each input is read, and whether a
// status output follows the result.
struct Loop {
    const Function* f;
    Kind kinds[2];
    bool status;
};

// Values per buffered piece: small enough for the stack, large enough that
// a column call's fixed cost does not show.
constexpr npy_intp PIECE = 512;

constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

// The caller's floating-point environment held while Python computes for a
// loop (float() of text or of a Fraction, the repr of a number): all
// exceptions masked, the flags cleared and rounding to nearest, as Python
// itself expects; on leaving, the caller's environment back exactly as it
// was, flags included.
class HeldFloatingPoint {
public:
    HeldFloatingPoint() {
        std::feholdexcept(&saved_);
        std::fesetround(FE_TONEAREST);
    }
    ~HeldFloatingPoint() { std::fesetenv(&saved_); }
    HeldFloatingPoint(const HeldFloatingPoint&) = delete;
    HeldFloatingPoint& operator=(const HeldFloatingPoint&) = delete;

private:
    std::fenv_t saved_;
};

// repr(value), cut to 60 characters, or "?" (no Python error left set),
// under the held environment: a float's repr computes in floating point.
std::string shown(PyObject* value) {
    HeldFloatingPoint held;
    PyObject* repr = PyObject_Repr(value);
    const char* text = repr ? PyUnicode_AsUTF8(repr) : nullptr;
    std::string out = text ? std::string(text).substr(0, 60) : "?";
    if (!text) PyErr_Clear();
    Py_XDECREF(repr);
    return out;
}

// pd.NA, once pandas has been imported (before that no object can be it).
PyObject* pandas_na() {
    static PyObject* na = nullptr;
    if (na) return na;
    PyObject* module_name = PyUnicode_FromString("pandas._libs.missing");
    if (!module_name) return nullptr;
    PyObject* module = PyImport_GetModule(module_name);
    Py_DECREF(module_name);
    if (!module) {
        PyErr_Clear();
        return nullptr;
    }
    na = PyObject_GetAttrString(module, "NA");  // kept for the life of the process
    Py_DECREF(module);
    if (!na) PyErr_Clear();
    return na;
}

const char* operand_name(const Loop& loop, int i) { return i == 0 ? "x" : loop.f->second; }

// The error set, normalized and taken off (null when there is none), to
// become the cause of another.
PyObject* take_error() {
    PyObject *type, *error, *traceback;
    PyErr_Fetch(&type, &error, &traceback);
    if (error == nullptr && type == nullptr) return nullptr;
    PyErr_NormalizeException(&type, &error, &traceback);
    if (error != nullptr && traceback != nullptr) PyException_SetTraceback(error, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return error;
}

// A TypeError with this text, its cause `cause` (stolen; may be null).
void raise_type_error(const std::string& text, PyObject* cause) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    if (!cause) return;
    PyObject *type, *error, *traceback;
    PyErr_Fetch(&type, &error, &traceback);
    PyErr_NormalizeException(&type, &error, &traceback);
    PyException_SetCause(error, cause);  // steals cause
    PyErr_Restore(type, error, traceback);
}

// A TypeError naming the function, the operand and what it was given (the
// error set, if any, its cause).
void refuse(const Loop& loop, int i, PyObject* value, const char* why) {
    PyObject* cause = take_error();
    raise_type_error(std::string("kavwumod.") + loop.f->name + ": " + operand_name(loop, i) + " cannot be " +
                         Py_TYPE(value)->tp_name + " " + shown(value) + " (" + why + ")",
                     cause);
}

// A Python object as a double: None and pd.NA are missing; anything else
// goes through float(), text included (an object column read from a file).
// False, with a TypeError set, when that fails.
bool object_value(const Loop& loop, int i, PyObject* value, double* out) {
    if (PyFloat_CheckExact(value)) {
        *out = PyFloat_AS_DOUBLE(value);
        return true;
    }
    if (value == Py_None || value == pandas_na()) {
        *out = MISSING;
        return true;
    }
    PyObject* number = PyNumber_Float(value);  // float(value)
    if (!number) {
        refuse(loop, i, value, "float() refuses it");
        return false;
    }
    *out = PyFloat_AS_DOUBLE(number);
    Py_DECREF(number);
    return true;
}

// The unit of d decimals, by the library's one rule for counts of decimals
// (kav_decimal_unit: the double nearest 10^-d from d = -308 to 307, else the
// invalid unit 0). A count beyond int32 is clamped first, so it stays
// outside the domain.
double unit_of_decimals(std::int64_t d) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return kav_decimal_unit(static_cast<std::int32_t>(std::clamp(d, lowest, highest)));
}

constexpr const char* DECIMALS_ARE_COUNTED =
    "a count of decimals is an integer; for a unit write kavwumod.round_unit(x, unit)";

// A Python object as a count of decimals: an integer (None and pd.NA
// missing); a float, even a whole one, is refused, since the count is not a
// unit.
bool object_decimals(const Loop& loop, int i, PyObject* value, double* out) {
    if (value == Py_None || value == pandas_na()) {
        *out = MISSING;
        return true;
    }
    PyObject* index = PyNumber_Index(value);
    if (!index) {
        refuse(loop, i, value, DECIMALS_ARE_COUNTED);
        return false;
    }
    int overflow = 0;
    long long d = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow != 0) d = overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    *out = unit_of_decimals(d);
    return true;
}

// Reads m values of operand i (at p, stride `stride`) into `buffer`. False,
// with a Python exception set, when an object is refused.
bool gather(const Loop& loop, int i, const char* p, npy_intp stride, npy_intp m, double* buffer) {
    switch (loop.kinds[i]) {
    case Kind::Double:
        for (npy_intp k = 0; k < m; ++k) std::memcpy(buffer + k, p + k * stride, sizeof(double));
        return true;
    case Kind::Decimals:
        for (npy_intp k = 0; k < m; ++k) {
            npy_int64 d;
            std::memcpy(&d, p + k * stride, sizeof d);
            buffer[k] = unit_of_decimals(d);
        }
        return true;
    case Kind::Object:
    case Kind::ObjectDecimals: {
        HeldFloatingPoint held;  // float() may compute in floating point
        for (npy_intp k = 0; k < m; ++k) {
            PyObject* value;
            std::memcpy(&value, p + k * stride, sizeof value);
            if (!value) value = Py_None;  // numpy leaves new object arrays empty
            bool ok = loop.kinds[i] == Kind::Object ? object_value(loop, i, value, buffer + k)
                                                    : object_decimals(loop, i, value, buffer + k);
            if (!ok) return false;
        }
        return true;
    }
    }
    return false;
}

// The ufunc's inner loop for a function of one or two operands, with or
// without the status output.
void inner_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
    const Loop& loop = *static_cast<const Loop*>(data);
    const Function& f = *loop.f;
    const int inputs = f.column ? 1 : 2;
    const npy_intp n = dimensions[0];
    char* result = args[inputs];
    char* status = loop.status ? args[inputs + 1] : nullptr;
    const npy_intp result_step = steps[inputs], status_step = loop.status ? steps[inputs + 1] : 0;
    if (n <= 0) return;

    // Each operand is read where it lies (a contiguous float64 column), once
    // for all (a second operand of stride 0), or through a buffer.
    const bool x_direct = loop.kinds[0] == Kind::Double && steps[0] == sizeof(double);
    bool y_once = false, y_direct = false;
    double y_value = 0;
    if (inputs == 2) {
        y_direct = loop.kinds[1] == Kind::Double && steps[1] == sizeof(double);
        if (steps[1] == 0) {
            if (!gather(loop, 1, args[1], 0, 1, &y_value)) return;
            y_once = true;
        }
    }
    const bool result_direct = result_step == sizeof(double);
    const bool status_direct = !status || status_step == sizeof(int32_t);
    const bool whole = x_direct && (inputs == 1 || y_once || y_direct) && result_direct && status_direct;

    double x_buffer[PIECE], y_buffer[PIECE], result_buffer[PIECE];
    int32_t status_buffer[PIECE];
    const npy_intp piece = whole ? n : PIECE;
    for (npy_intp start = 0; start < n; start += piece) {
        const npy_intp m = std::min(piece, n - start);
        const double* x = reinterpret_cast<const double*>(args[0] + start * steps[0]);
        if (!x_direct) {
            if (!gather(loop, 0, args[0] + start * steps[0], steps[0], m, x_buffer)) return;
            x = x_buffer;
        }
        double* r = result_direct ? reinterpret_cast<double*>(result + start * result_step) : result_buffer;
        int32_t* s = !status ? nullptr
                     : status_direct ? reinterpret_cast<int32_t*>(status + start * status_step)
                                     : status_buffer;
        if (inputs == 1) {
            f.column(static_cast<size_t>(m), x, r, s, nullptr);
        } else if (y_once) {
            f.pair_scalar(static_cast<size_t>(m), x, y_value, r, s, nullptr);
        } else {
            const double* y = reinterpret_cast<const double*>(args[1] + start * steps[1]);
            if (!y_direct) {
                if (!gather(loop, 1, args[1] + start * steps[1], steps[1], m, y_buffer)) return;
                y = y_buffer;
            }
            f.pair(static_cast<size_t>(m), x, y, r, s, nullptr);
        }
        if (!result_direct)
            for (npy_intp k = 0; k < m; ++k) std::memcpy(result + (start + k) * result_step, r + k, sizeof(double));
        if (s && !status_direct)
            for (npy_intp k = 0; k < m; ++k) std::memcpy(status + (start + k) * status_step, s + k, sizeof(int32_t));
    }
}

// A dtype as a message shows it.
std::string dtype_text(PyArray_Descr* descr) {
    PyObject* shown_dtype = PyObject_Str(reinterpret_cast<PyObject*>(descr));
    const char* text = shown_dtype ? PyUnicode_AsUTF8(shown_dtype) : nullptr;
    std::string out = text ? text : "?";
    if (!text) PyErr_Clear();
    Py_XDECREF(shown_dtype);
    return out;
}

// numpy's type resolution, with two rules of our own:
//   - text arrays (str or bytes) take the object loop, where their items
//     are read as text inside an object array is (numpy takes the object
//     loop by itself only when an operand holds objects);
//   - a refusal names the function and the operand: numpy's own ("ufunc
//     ... not supported for the input types") names neither. Complex
//     numbers, dates and the like come to it.
int resolve_types(PyUFuncObject* ufunc, NPY_CASTING casting, PyArrayObject** operands, PyObject* type_tuple,
                  PyArray_Descr** out_dtypes) {
    const Loop& loop = *static_cast<const Loop*>(ufunc->data[0]);
    const int inputs = ufunc->nin;
    bool text = false;
    for (int i = 0; i < inputs; ++i) {
        const int type = PyArray_DESCR(operands[i])->type_num;
        text = text || type == NPY_UNICODE || type == NPY_STRING;
    }
    if (text && !type_tuple) {
        // The object loop's types named, which numpy then finds and casts to.
        PyObject* object_loop = PyTuple_New(ufunc->nargs);
        if (!object_loop) return -1;
        for (int i = 0; i < ufunc->nargs; ++i) {
            PyObject* item = i < inputs ? reinterpret_cast<PyObject*>(PyArray_DescrFromType(NPY_OBJECT))
                                        : Py_NewRef(Py_None);
            PyTuple_SET_ITEM(object_loop, i, item);
        }
        const int resolved = PyUFunc_DefaultTypeResolver(ufunc, casting, operands, object_loop, out_dtypes);
        Py_DECREF(object_loop);
        return resolved;
    }
    int resolved = PyUFunc_DefaultTypeResolver(ufunc, casting, operands, type_tuple, out_dtypes);
    if (resolved >= 0 || !PyErr_ExceptionMatches(PyExc_TypeError) || type_tuple) return resolved;
    for (int i = 0; i < inputs; ++i) {
        PyArray_Descr* descr = PyArray_DESCR(operands[i]);
        PyArray_Descr* wanted = PyArray_DescrFromType(loop.kinds[i] == Kind::Decimals ? NPY_INT64 : NPY_DOUBLE);
        const bool fits = descr->type_num == NPY_OBJECT || PyArray_CanCastTo(descr, wanted);
        Py_DECREF(wanted);
        if (fits) continue;
        PyObject* cause = take_error();
        raise_type_error(std::string("kavwumod.") + loop.f->name + ": " + operand_name(loop, i) + " cannot be " +
                             (PyArray_NDIM(operands[i]) ? "an array of " : "a number of type ") + dtype_text(descr) +
                             (loop.kinds[i] == Kind::Decimals ? std::string(" (") + DECIMALS_ARE_COUNTED + ")"
                                                              : std::string(" (it takes real numbers, None or pd.NA)")),
                         cause);
        return -1;
    }
    return resolved;
}

// A companion's call, which first checks where the statuses go: an out=
// array for them must hold every int32 code, since numpy's same_kind casting
// would let an int16 (or uint16) array take the codes cut short. numpy
// looks at no loop or resolver of ours for that (it picks the loop by the
// inputs alone), so the check is made in the call itself, which then goes
// on to numpy's own call of a ufunc.
vectorcallfunc numpy_call = nullptr;

PyObject* companion_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const auto* ufunc = reinterpret_cast<PyUFuncObject*>(self);
    const Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    PyObject* statuses = positional > ufunc->nin + 1 ? args[ufunc->nin + 1] : nullptr;
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* out = args[positional + k];
        if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, k), "out") == 0 && PyTuple_Check(out) &&
            PyTuple_GET_SIZE(out) == 2)
            statuses = PyTuple_GET_ITEM(out, 1);
    }
    if (statuses && PyArray_Check(statuses)) {
        PyArray_Descr* int32 = PyArray_DescrFromType(NPY_INT32);
        PyArray_Descr* given = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(statuses));
        const bool holds = PyArray_CanCastTypeTo(int32, given, NPY_SAFE_CASTING);
        Py_DECREF(int32);
        if (!holds) {
            const Loop& loop = *static_cast<const Loop*>(ufunc->data[0]);
            const std::string text = std::string("kavwumod.") + loop.f->name +
                                     "_status: the statuses cannot go to an array of " + dtype_text(given) +
                                     ", which cannot hold every int32 code; give int32 (or int64, float64)";
            PyErr_SetString(PyExc_TypeError, text.c_str());
            return nullptr;
        }
    }
    return numpy_call(self, args, nargsf, kwnames);
}

// Everything a ufunc is made of must outlive it: kept here for the life of
// the process (a ufunc is never freed while its module is loaded).
struct UfuncParts {
    std::string name, doc;
    Loop loops[2];
    void* data[2];
    PyUFuncGenericFunction functions[2];
    char types[2 * 4];
};

PyObject* make_ufunc(const Function& f, bool status, const std::string& doc) {
    auto* parts = new UfuncParts;
    parts->name = ufunc_name(f, status);
    parts->doc = doc;
    const int inputs = f.column ? 1 : 2, outputs = status ? 2 : 1;
    const Kind plain = Kind::Double, object = Kind::Object;
    const Kind second_plain = f.decimals ? Kind::Decimals : Kind::Double;
    const Kind second_object = f.decimals ? Kind::ObjectDecimals : Kind::Object;
    parts->loops[0] = {&f, {plain, second_plain}, status};
    parts->loops[1] = {&f, {object, second_object}, status};
    char* t = parts->types;
    for (int k = 0; k < 2; ++k) {
        parts->data[k] = &parts->loops[k];
        parts->functions[k] = inner_loop;
        *t++ = k == 0 ? NPY_DOUBLE : NPY_OBJECT;
        if (inputs == 2) *t++ = k == 1 ? NPY_OBJECT : f.decimals ? NPY_INT64 : NPY_DOUBLE;
        *t++ = NPY_DOUBLE;
        if (status) *t++ = NPY_INT32;
    }
    PyObject* ufunc = PyUFunc_FromFuncAndData(parts->functions, parts->data, parts->types, 2, inputs, outputs,
                                              PyUFunc_None, parts->name.c_str(), parts->doc.c_str(), 0);
    if (!ufunc) return nullptr;
    auto* made = reinterpret_cast<PyUFuncObject*>(ufunc);
    made->type_resolver = resolve_types;
    if (status) {
        numpy_call = made->vectorcall;  // numpy's, the same for every ufunc
        made->vectorcall = companion_call;
    }
    return ufunc;
}

// make_ufuncs(docs): {name: ufunc} for every function and its companion,
// made once; docs maps each name to its docstring.
PyObject* make_ufuncs(PyObject* module, PyObject* docs) {
    static PyObject* made = nullptr;
    if (made) return Py_NewRef(made);
    if (!PyDict_Check(docs)) return PyErr_Format(PyExc_TypeError, "docs must be a dict");
    PyObject* ufuncs = PyDict_New();
    if (!ufuncs) return nullptr;
    for (const Function* row : functions_of_python()) {
        const Function& f = *row;
        for (bool status : {false, true}) {
            std::string name = std::string(f.name) + (status ? "_status" : "");
            PyObject* doc = PyDict_GetItemString(docs, name.c_str());
            const char* text = doc ? PyUnicode_AsUTF8(doc) : nullptr;
            if (!text) {
                Py_DECREF(ufuncs);
                if (!PyErr_Occurred()) PyErr_Format(PyExc_KeyError, "no docstring for %s", name.c_str());
                return nullptr;
            }
            PyObject* ufunc = make_ufunc(f, status, text);
            // The ufunc also under its own name in this module, where
            // pickling looks it up.
            if (!ufunc || PyDict_SetItemString(ufuncs, name.c_str(), ufunc) < 0 ||
                PyModule_AddObjectRef(module, ufunc_name(f, status).c_str(), ufunc) < 0) {
                Py_XDECREF(ufunc);
                Py_DECREF(ufuncs);
                return nullptr;
            }
            Py_DECREF(ufunc);
        }
    }
    made = ufuncs;
    return Py_NewRef(made);
}

// The functions as the package and its tests see them: (name, C name,
// second operand's name or None) for each ufunc, in the order of the list.
PyObject* functions(PyObject*, PyObject*) {
    const std::vector<const Function*>& rows = functions_of_python();
    PyObject* list = PyTuple_New(static_cast<Py_ssize_t>(rows.size()));
    if (!list) return nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Function& f = *rows[i];
        PyObject* row = f.second ? Py_BuildValue("(sss)", f.name, f.c_name, f.second)
                                 : Py_BuildValue("(ssO)", f.name, f.c_name, Py_None);
        if (!row) {
            Py_DECREF(list);
            return nullptr;
        }
        PyTuple_SET_ITEM(list, i, row);
    }
    return list;
}

PyObject* status_name(PyObject*, PyObject* code) {
    long value = PyLong_AsLong(code);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    return PyUnicode_FromString(kav_status_name(static_cast<int32_t>(value)));
}

PyObject* library_version(PyObject*, PyObject*) { return PyUnicode_FromString(kav_version()); }

// shown(value): repr(value) cut to 60 characters, under the default
// floating-point state whatever the caller's, for the package's messages.
PyObject* shown_value(PyObject*, PyObject* value) { return PyUnicode_FromString(shown(value).c_str()); }

PyMethodDef METHODS[] = {
    {"make_ufuncs", make_ufuncs, METH_O, "make_ufuncs(docs): {name: ufunc} for every function and its companion."},
    {"functions", functions, METH_NOARGS, "(name, C name, second operand's name or None) of each function."},
    {"status_name", status_name, METH_O, "The name the C library gives a status code."},
    {"library_version", library_version, METH_NOARGS, "The C library's version."},
    {"shown", shown_value, METH_O, "repr(value), cut to 60 characters, under the default floating-point state."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {
    PyModuleDef_HEAD_INIT, "_core", "The kavwumod C library as numpy ufuncs (the package's compiled core).", -1,
    METHODS, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__core() {
    import_array();
    import_umath();
    PyObject* module = PyModule_Create(&MODULE);
    if (!module) return nullptr;
    if (PyModule_AddIntConstant(module, "OK", KAV_OK) < 0 ||
        PyModule_AddIntConstant(module, "MISSING_OPERAND", KAV_MISSING_OPERAND) < 0 ||
        PyModule_AddIntConstant(module, "INVALID_ARGUMENT", KAV_INVALID_ARGUMENT) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
