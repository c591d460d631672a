// The PostgreSQL extension's agreement run (agreement.h) through libpq, in
// a server where CREATE EXTENSION kavwumod works (postgresql_test.sh starts
// a private one):
//
//   kav_sql_postgresql_test --conninfo=CONNINFO --cases=DIR [--random=N] [--seed=S]
//
// Every parameter and result goes in PostgreSQL's binary form, so a double
// arrives and returns with all its bits (NaN payloads and -0.0 included).
// The cases run one query per row; random operands go as arrays bound as
// parameters and come back one row each, in order:
//
//   SELECT kav_F(x, y) FROM unnest($1::float8[], $2::float8[]) WITH ORDINALITY AS t(x, y, i) ORDER BY i
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/tests/agreement.h"

namespace {

using kav::sql::Form;
using kav::sql::test::Batch;
using kav::sql::test::Results;

constexpr unsigned FLOAT8OID = 701, INT4OID = 23;

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}
void put64(std::string& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}
std::uint64_t get64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A float8 or int4 in PostgreSQL's binary form (big-endian).
std::string binary_double(double v) {
    std::string out;
    put64(out, bits(v));
    return out;
}
std::string binary_int(std::int32_t v) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(v));
    return out;
}

// A one-dimensional array in PostgreSQL's binary form: dimensions, the
// has-NULLs flag, the element type, the length and lower bound, then each
// element's length (-1 for NULL) and bytes.
template <typename Element>
std::string binary_array(unsigned type, std::size_t n, const unsigned char* null, Element element) {
    std::string out;
    put32(out, 1);
    put32(out, 1);  // may have NULLs
    put32(out, type);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (null[i]) {
            put32(out, 0xFFFF'FFFF);
            continue;
        }
        const std::string e = element(i);
        put32(out, static_cast<std::uint32_t>(e.size()));
        out += e;
    }
    return out;
}

class PostgreSQL final : public kav::sql::test::Engine {
public:
    explicit PostgreSQL(PGconn* c) : c_(c) {}
    const char* name() const override { return "postgresql"; }

    bool run(const Batch& b, Results& out, std::string& error) override {
        char name[kav::sql::NAME_SIZE];
        kav::sql::sql_name(*b.f, name);
        const bool decimals = b.f->form == Form::Decimals;
        const char* second_type = decimals ? "int4" : "float8";
        auto second = [&](std::size_t i) { return decimals ? binary_int(b.d[i]) : binary_double(b.y[i]); };
        out.value.assign(b.size(), 0);
        out.null.assign(b.size(), 0);
        if (b.rows_alone) {
            const std::string sql = std::string("SELECT ") + name + "($1::float8" +
                                    (b.f->operands == 2 ? std::string(", $2::") + second_type : std::string()) + ")";
            for (std::size_t i = 0; i < b.size(); ++i) {
                std::string p[2] = {binary_double(b.x[i]), b.f->operands == 2 ? second(b.one_y ? 0 : i) : ""};
                const bool null[2] = {b.x_null[i] != 0, b.y_null[i] != 0};
                if (!query(sql, b.f->operands, p, null, out, i, error)) return false;
            }
            return true;
        }
        std::string sql = std::string("SELECT ") + name;
        std::string p[2] = {binary_array(FLOAT8OID, b.size(), b.x_null.data(), [&](std::size_t i) {
            return binary_double(b.x[i]);
        })};
        const bool null[2] = {false, false};
        if (b.f->operands == 1) {
            sql += "(x) FROM unnest($1::float8[]) WITH ORDINALITY AS t(x, i) ORDER BY i";
        } else if (b.one_y) {
            sql += std::string("(x, $2::") + second_type + ") FROM unnest($1::float8[]) WITH ORDINALITY AS t(x, i) ORDER BY i";
            p[1] = second(0);
        } else {
            sql += std::string("(x, y) FROM unnest($1::float8[], $2::") + second_type +
                   "[]) WITH ORDINALITY AS t(x, y, i) ORDER BY i";
            p[1] = binary_array(decimals ? INT4OID : FLOAT8OID, b.size(), b.y_null.data(), second);
        }
        return query(sql, b.f->operands, p, null, out, 0, error);
    }

private:
    // A query with binary parameters; its rows' single float8 column into
    // `out` from row `at` on.
    bool query(const std::string& sql, int count, const std::string* p, const bool* null, Results& out,
               std::size_t at, std::string& error) {
        const char* values[2];
        int lengths[2], formats[2] = {1, 1};
        for (int k = 0; k < count; ++k) {
            values[k] = null[k] ? nullptr : p[k].data();
            lengths[k] = static_cast<int>(p[k].size());
        }
        PGresult* r = PQexecParams(c_, sql.c_str(), count, nullptr, values, lengths, formats, 1);
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQnfields(r) == 1;
        if (!ok) error = sql + ": " + PQresultErrorMessage(r);
        for (int row = 0; ok && row < PQntuples(r); ++row, ++at) {
            if (at >= out.value.size()) {
                error = sql + ": more rows than operands";
                ok = false;
            } else if (PQgetisnull(r, row, 0)) {
                out.null[at] = 1;
            } else if (PQgetlength(r, row, 0) != 8) {
                error = sql + ": a result that is not a float8";
                ok = false;
            } else {
                const std::uint64_t b = get64(PQgetvalue(r, row, 0));
                std::memcpy(&out.value[at], &b, sizeof b);
            }
        }
        PQclear(r);
        return ok;
    }

    PGconn* c_;
};

}  // namespace

int main(int argc, char** argv) {
    kav::sql::test::Options o;
    std::vector<std::string> rest;
    if (!kav::sql::test::parse_options(argc, argv, o, rest)) return 2;
    std::string conninfo;
    for (const std::string& a : rest) {
        if (a.rfind("--conninfo=", 0) == 0) conninfo = a.substr(11);
        else return std::fprintf(stderr, "unknown argument %s\n", a.c_str()), 2;
    }
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "postgresql: cannot connect (%s): %s", conninfo.c_str(), PQerrorMessage(c));
        PQfinish(c);
        return 1;
    }
    PGresult* r = PQexec(c, "CREATE EXTENSION IF NOT EXISTS kavwumod");
    const bool created = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!created) std::fprintf(stderr, "postgresql: CREATE EXTENSION kavwumod: %s", PQresultErrorMessage(r));
    PQclear(r);
    if (!created) return PQfinish(c), 1;
    std::printf("postgresql: PostgreSQL %d\n", PQserverVersion(c));
    PostgreSQL engine(c);
    const bool ok = kav::sql::test::run_agreement(engine, o) == 0;
    PQfinish(c);
    std::printf("postgresql: %s\n", ok ? "all agree" : "FAILED");
    return ok ? 0 : 1;
}
