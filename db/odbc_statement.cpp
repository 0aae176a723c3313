/*
 * Keeps one ODBC statement handle tied to a session's connection, checked against the Generation
 * counter in the session's shared state. Acquire records the generation current when it allocates
 * the handle, and Current compares that value with the live counter. A handle whose connection was
 * replaced or closed since then is therefore neither used nor freed. Fail reads the statement's
 * diagnostic, closes the cursor, marks the shared state Broken when the connection is gone, and
 * raises.
 */
#include "db/odbc_statement.h"

#include "relaybird/database_error.h"
#include "db/odbc_connection.h"
#include "db/odbc_diagnostic.h"
#include "relaybird/ora_session.h"
#include "db/session_state.h"

namespace relaybird {

void SetQueryTimeout(SQLHSTMT Handle, unsigned Seconds) noexcept {
  SQLSetStmtAttr(Handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{Seconds}), 0);
}

bool TOdbcStatement::Current() const {
  // The session bumps Generation on every connect and disconnect, so any change of connection
  // makes this false.
  return FHandle != SQL_NULL_HSTMT && FState && FState->Generation.load() == FGeneration;
}

bool TOdbcStatement::Acquire(const TOraSession& Session) {
  if (!Session.Connected() || Session.Connection() == nullptr) {
    throw EDatabaseError("ORA-03114: not connected to ORACLE", 3114);
  }
  // A current handle of the same session state is kept, and false tells the caller that whatever
  // it prepared is still valid.
  if (Current() && FState == Session.State()) return false;
  Release();
  TOdbcConnection* Connection = Session.Connection();
  SQLHSTMT Handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Connection->Handle(), &Handle))) {
    TOdbcDiagnostic Diagnostic = ReadDiagnostic(SQL_HANDLE_DBC, Connection->Handle());
    // Marking the session broken makes Connected report false, so the next Connect opens a new
    // connection.
    if (IsConnectionLost(Diagnostic, Connection->OracleDriver())) Session.State()->Broken.store(true);
    throw MakeDatabaseError(Diagnostic, Connection->OracleDriver(), "Cannot allocate an ODBC statement");
  }
  SetQueryTimeout(Handle, Session.QueryTimeout());
  FState = Session.State();
  FGeneration = FState->Generation.load();
  FConnection = Connection;
  FHandle = Handle;
  return true;
}

void TOdbcStatement::Release() noexcept {
  // A handle of an earlier connection was freed with that connection.
  if (Current()) SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
  FHandle = SQL_NULL_HSTMT;
  FConnection = nullptr;
  FState.reset();
}

void TOdbcStatement::Fail(const std::string& Fallback) {
  TOdbcDiagnostic Diagnostic = ReadDiagnostic(SQL_HANDLE_STMT, FHandle);
  // Some drivers keep the failed result until the cursor is closed, and
  // would not free it with the handle.
  SQLFreeStmt(FHandle, SQL_CLOSE);
  bool Oracle = FConnection->OracleDriver();
  // Dead asks the driver directly, which covers a lost connection that the diagnostic does not
  // show.
  if (IsConnectionLost(Diagnostic, Oracle) || FConnection->Dead()) FState->Broken.store(true);
  throw MakeDatabaseError(Diagnostic, Oracle, Fallback);
}

void TOdbcStatement::CloseCursor() noexcept {
  if (Current()) SQLFreeStmt(FHandle, SQL_CLOSE);
}

}  // namespace relaybird
