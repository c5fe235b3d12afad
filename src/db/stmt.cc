#include "db/stmt.h"

#include <errmsg.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "db/dial.h"
#include "db/timeout.h"

namespace velkan::db {
namespace {

constexpr unsigned long kMaxAllowedPacket = 64ul << 20;

// How a result column is fetched.
enum class Fetch { kInt, kDouble, kText, kNull };

Fetch FetchFor(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return Fetch::kInt;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Fetch::kDouble;
    case MYSQL_TYPE_NULL:
      return Fetch::kNull;
    default:
      return Fetch::kText;
  }
}

// Errors of the link itself, after which the connection is dead.
bool LinkFailed(unsigned int code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST ||
         code == CR_SERVER_LOST_EXTENDED || code == CR_CONNECTION_ERROR ||
         code == CR_CONN_HOST_ERROR || code == CR_COMMANDS_OUT_OF_SYNC;
}

// Server errors read "Error 1064 (42000): message"; client errors are the
// client's message alone.
Error MakeError(unsigned int code, const char* sqlstate, const char* message) {
  if (code < CR_MIN_ERROR) {
    return Error("Error " + std::to_string(code) + " (" + sqlstate + "): " + message);
  }
  return Error(message);
}

// Every wait of the client on its socket goes through here, `timeout_ms`
// being the bound the client gives it. A connect still in progress (a wait
// to write on a socket with no peer yet) is held to ConnectTimeout(): an
// address that never answers is given up on soon, while a server that has
// taken the connection is waited for as long as on any read.
int WaitIo(my_socket fd, my_bool is_read, int timeout_ms) {
  if (!is_read) {
    sockaddr_storage peer;
    socklen_t size = sizeof peer;
    const int connect_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(ConnectTimeout()).count());
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 && errno == ENOTCONN &&
        (timeout_ms < 0 || timeout_ms > connect_ms)) {
      timeout_ms = connect_ms;
    }
  }
  pollfd p = {fd, static_cast<short>(is_read ? POLLIN : POLLOUT), 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) errno = ETIMEDOUT;
  return ready;
}

// Names the network only when it looks like one: in a misread connection
// string the "network" may be a piece of the password.
Error UnknownNetwork(const std::string& net) {
  bool plain = std::all_of(net.begin(), net.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return Error(plain ? "unknown network " + net + ": no dialer registered"
                     : std::string("unknown network: no dialer registered"));
}

}  // namespace

// ---- Rows ----

struct Rows::State {
  struct Column {
    std::string name;
    Fetch fetch = Fetch::kText;
    bool is_unsigned = false;
    int64_t i = 0;
    double d = 0;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  Conn* conn = nullptr;
  MYSQL_STMT* stmt = nullptr;
  std::vector<Column> columns;
  std::vector<MYSQL_BIND> binds;
  std::vector<Value> values;
  Error err;
  bool finished = false;
  std::function<void()> done;

  ~State() { Finish(); }

  void Finish() {
    if (finished) return;
    finished = true;
    if (stmt) mysql_stmt_close(stmt);
    stmt = nullptr;
    if (done) done();
  }

  void Fail(Error e) {
    err = std::move(e);
    values.clear();
    Finish();
  }

  // Reads the current row's values out of the bound holders.
  Error ReadRow() {
    for (size_t c = 0; c < columns.size(); ++c) {
      Column& col = columns[c];
      if (col.is_null || col.fetch == Fetch::kNull) {
        values[c] = Value();
      } else if (col.fetch == Fetch::kInt) {
        uint64_t u = static_cast<uint64_t>(col.i);
        bool big =
            col.is_unsigned && u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        values[c] = big ? Value(u) : Value(col.i);
      } else if (col.fetch == Fetch::kDouble) {
        values[c] = Value(col.d);
      } else {
        std::string s(col.length, '\0');
        if (col.length > 0) {
          MYSQL_BIND b{};
          unsigned long len = 0;
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = s.data();
          b.buffer_length = col.length;
          b.length = &len;
          if (mysql_stmt_fetch_column(stmt, &b, static_cast<unsigned int>(c), 0) != 0) {
            return conn->StmtError(stmt);
          }
        }
        values[c] = Value(std::move(s));
      }
    }
    return Error();
  }
};

Rows::Rows() = default;
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

Result<std::vector<std::string>> Rows::Columns() const {
  if (!state_ || state_->finished) return {{}, Error("sql: Rows are closed")};
  std::vector<std::string> names;
  for (const auto& col : state_->columns) names.push_back(col.name);
  return {std::move(names), Error()};
}

bool Rows::Next() {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  int rc = mysql_stmt_fetch(s.stmt);
  if (rc == MYSQL_NO_DATA) {
    s.values.clear();
    s.Finish();
    return false;
  }
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
    s.Fail(s.conn->StmtError(s.stmt));
    return false;
  }
  if (Error err = s.ReadRow()) {
    s.Fail(std::move(err));
    return false;
  }
  return true;
}

const std::vector<Value>& Rows::Values() const {
  static const std::vector<Value> kNone;
  return state_ ? state_->values : kNone;
}

Error Rows::err() const { return state_ ? state_->err : Error(); }

void Rows::Close() {
  if (state_) state_->Finish();
}

void Rows::OnDone(std::function<void()> done) {
  if (!state_ || state_->finished) {
    if (done) done();
    return;
  }
  state_->done = std::move(done);
}

// ---- Conn ----

Result<std::unique_ptr<Conn>> Conn::Open(const Dsn& dsn) {
  std::string host, socket;
  unsigned int port = 0;
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  if (dsn.net == "tcp") {
    host = dsn.host;
    port = dsn.port;
  } else {
    protocol = MYSQL_PROTOCOL_SOCKET;
    socket = dsn.address;
    if (dsn.net != "unix") {
      const Dialer* dial = FindDialer(dsn.net);
      if (!dial) return {nullptr, UnknownNetwork(dsn.net)};
      auto [path, err] = (*dial)(dsn.address);
      if (err) return {nullptr, err};
      socket = path;
    }
  }

  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return {nullptr, Error("out of memory for a MySQL connection")};
  std::unique_ptr<Conn> conn(new Conn(mysql));
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME,
                 dsn.charset.empty() ? "utf8mb4" : dsn.charset.c_str());
  mysql_optionsv(mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &kMaxAllowedPacket);
  // Nothing here loads local files; refuse a server's request to read one,
  // as Go's driver does by default.
  unsigned int no_local_infile = 0;
  mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &no_local_infile);
  // A server that accepts and never answers must not hold the job for ever.
  // The client's connect bound covers the connect, the greeting and the
  // login; WaitIo holds the connect itself to the shorter bound.
  unsigned int io_seconds = static_cast<unsigned int>(IoTimeout().count());
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &io_seconds);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &io_seconds);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io_seconds);
  mysql_optionsv(mysql, MARIADB_OPT_IO_WAIT, &WaitIo);
  if (!mysql_real_connect(mysql, host.empty() ? nullptr : host.c_str(), dsn.user.c_str(),
                          dsn.password.c_str(),
                          dsn.database.empty() ? nullptr : dsn.database.c_str(), port,
                          socket.empty() ? nullptr : socket.c_str(), 0)) {
    return {nullptr, conn->LastError()};
  }
  if (!dsn.charset.empty()) {
    // The name was checked to be a plain identifier when the string was read.
    if (Error err = conn->Exec("SET NAMES " + dsn.charset).err) return {nullptr, err};
  }
  return {std::move(conn), Error()};
}

Conn::~Conn() { mysql_close(mysql_); }

Error Conn::LastError() {
  unsigned int code = mysql_errno(mysql_);
  if (LinkFailed(code)) usable_ = false;
  return MakeError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

Error Conn::StmtError(MYSQL_STMT* stmt) {
  unsigned int code = mysql_stmt_errno(stmt);
  // An error packet read while streaming rows is kept on the connection.
  if (code == 0) return LastError();
  if (LinkFailed(code)) usable_ = false;
  return MakeError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

Error Conn::Ping() {
  if (mysql_ping(mysql_) != 0) return LastError();
  return Error();
}

bool Conn::Alive() const {
  if (!usable_) return false;
  pollfd p{static_cast<int>(mysql_get_socket(mysql_)), POLLIN, 0};
  if (p.fd < 0) return false;
  return poll(&p, 1, 0) == 0;
}

Result<MYSQL_STMT*> Conn::Prepare(std::string_view sql, std::span<const Value> args) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (!stmt) return {nullptr, LastError()};
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error err = StmtError(stmt);
    mysql_stmt_close(stmt);
    return {nullptr, err};
  }
  unsigned long want = mysql_stmt_param_count(stmt);
  if (want != args.size()) {
    mysql_stmt_close(stmt);
    return {nullptr, Error("sql: expected " + std::to_string(want) + " arguments, got " +
                           std::to_string(args.size()))};
  }
  std::vector<MYSQL_BIND> binds(args.size());
  std::vector<unsigned long> lengths(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i];
    MYSQL_BIND& b = binds[i];
    // The client only reads input buffers.
    switch (v.kind()) {
      case Value::Kind::kNull:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      case Value::Kind::kInt64:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<int64_t*>(v.int64());
        break;
      case Value::Kind::kUint64:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<uint64_t*>(v.uint64());
        b.is_unsigned = 1;
        break;
      case Value::Kind::kDouble:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(v.dbl());
        break;
      case Value::Kind::kText:
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(v.text()->data());
        lengths[i] = v.text()->size();
        b.buffer_length = lengths[i];
        b.length = &lengths[i];
        break;
    }
  }
  if ((!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) ||
      mysql_stmt_execute(stmt) != 0) {
    Error err = StmtError(stmt);
    mysql_stmt_close(stmt);
    return {nullptr, err};
  }
  return {stmt, Error()};
}

Result<ExecResult> Conn::Exec(std::string_view sql, std::span<const Value> args) {
  ExecResult result;
  if (args.empty()) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return {{}, LastError()};
    // Drain whatever the statement returned.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    result.affected_rows = static_cast<int64_t>(mysql_affected_rows(mysql_));
    result.last_insert_id = static_cast<int64_t>(mysql_insert_id(mysql_));
    if (mysql_errno(mysql_) != 0) return {{}, LastError()};
    return {result, Error()};
  }
  auto [stmt, err] = Prepare(sql, args);
  if (err) return {{}, err};
  result.affected_rows = static_cast<int64_t>(mysql_stmt_affected_rows(stmt));
  result.last_insert_id = static_cast<int64_t>(mysql_stmt_insert_id(stmt));
  mysql_stmt_close(stmt);
  return {result, Error()};
}

Result<Rows> Conn::Query(std::string_view sql, std::span<const Value> args) {
  auto [stmt, err] = Prepare(sql, args);
  if (err) return {{}, err};
  Rows rows;
  rows.state_ = std::make_unique<Rows::State>();
  Rows::State& s = *rows.state_;
  s.conn = this;
  s.stmt = stmt;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (!meta) {
    // A statement without a result set reads as an empty result.
    s.Finish();
    return {std::move(rows), Error()};
  }
  unsigned int n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  s.columns.resize(n);
  s.binds.assign(n, MYSQL_BIND{});
  s.values.resize(n);
  for (unsigned int c = 0; c < n; ++c) {
    Rows::State::Column& col = s.columns[c];
    MYSQL_BIND& b = s.binds[c];
    col.name.assign(fields[c].name, fields[c].name_length);
    col.fetch = FetchFor(fields[c].type);
    col.is_unsigned = (fields[c].flags & UNSIGNED_FLAG) != 0;
    switch (col.fetch) {
      case Fetch::kInt:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &col.i;
        b.is_unsigned = col.is_unsigned;
        break;
      case Fetch::kDouble:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &col.d;
        break;
      case Fetch::kNull:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      case Fetch::kText:
        // No buffer: the fetch reports the length, and ReadRow then reads
        // the value into a string of that size.
        b.buffer_type = MYSQL_TYPE_STRING;
        break;
    }
    b.length = &col.length;
    b.is_null = &col.is_null;
    b.error = &col.error;
  }
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt, s.binds.data()) != 0) {
    Error e = StmtError(stmt);
    return {{}, e};
  }
  return {std::move(rows), Error()};
}

}  // namespace velkan::db
