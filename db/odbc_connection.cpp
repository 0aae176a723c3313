/*
 * Wraps one ODBC connection handle allocated from the object's own environment. The constructor
 * allocates the handle and sets the login timeout, and Connect opens the connection from a
 * connection string. Execute runs single statements that return no rows, each on a statement
 * handle freed right after, and Disconnect or the destructor closes the connection. FConnected
 * records whether a disconnect is still owed, and both closing paths roll back and retry once when
 * the driver refuses. Failures become EDatabaseError through MakeDatabaseError, with the driver's
 * diagnostic and the Oracle flag.
 */
#include "db/odbc_connection.h"

#include "db/odbc_diagnostic.h"
#include "db/odbc_statement.h"

namespace relaybird {

TOdbcConnection::TOdbcConnection(bool OracleDriver, unsigned LoginTimeout, unsigned QueryTimeout)
    : FOracleDriver(OracleDriver), FQueryTimeout(QueryTimeout) {
  // The diagnostic is read from the environment handle, because no connection handle exists when
  // this allocation fails.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, FEnvironment.Handle(), &FHandle))) {
    throw MakeDatabaseError(ReadDiagnostic(SQL_HANDLE_ENV, FEnvironment.Handle()), FOracleDriver,
                            "Cannot allocate an ODBC connection");
  }
  // The return code is ignored, and the timeout travels as an integer inside the pointer argument,
  // as ODBC takes integer attributes.
  SQLSetConnectAttr(FHandle, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{LoginTimeout}), 0);
}

TOdbcConnection::~TOdbcConnection() {
  // This is the same rollback-and-retry as Disconnect, but every result is dropped, since a
  // destructor must not throw.
  if (FConnected && !SQL_SUCCEEDED(SQLDisconnect(FHandle))) {
    SQLEndTran(SQL_HANDLE_DBC, FHandle, SQL_ROLLBACK);
    SQLDisconnect(FHandle);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, FHandle);
}

void TOdbcConnection::Connect(const std::string& ConnectionString) {
  SQLCHAR Out[1024];
  SQLSMALLINT OutLength = 0;
  SQLRETURN Rc = SQLDriverConnect(
      FHandle, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(ConnectionString.c_str())),
      static_cast<SQLSMALLINT>(ConnectionString.size()), Out, sizeof Out, &OutLength,
      SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(Rc)) {
    throw MakeDatabaseError(ReadDiagnostic(SQL_HANDLE_DBC, FHandle), FOracleDriver,
                            "Cannot connect to the database");
  }
  FConnected = true;
}

void TOdbcConnection::Disconnect() {
  if (!FConnected) return;
  // FConnected is cleared before trying, so a Disconnect that throws still leaves the connection
  // counted as closed, and the destructor does not try again.
  FConnected = false;
  if (SQL_SUCCEEDED(SQLDisconnect(FHandle))) return;
  // An open transaction keeps some drivers from disconnecting.
  TOdbcDiagnostic Diagnostic = ReadDiagnostic(SQL_HANDLE_DBC, FHandle);
  SQLEndTran(SQL_HANDLE_DBC, FHandle, SQL_ROLLBACK);
  if (SQL_SUCCEEDED(SQLDisconnect(FHandle))) return;
  throw MakeDatabaseError(Diagnostic, FOracleDriver, "Cannot disconnect from the database");
}

std::string TOdbcConnection::DbmsName() const {
  SQLCHAR Name[256] = {0};
  SQLSMALLINT Length = 0;
  // A failed query gives an empty name rather than an error.
  if (!SQL_SUCCEEDED(SQLGetInfo(FHandle, SQL_DBMS_NAME, Name, sizeof Name, &Length))) return {};
  return reinterpret_cast<const char*>(Name);
}

void TOdbcConnection::Execute(const std::string& Sql) {
  SQLHSTMT Statement = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FHandle, &Statement))) {
    throw MakeDatabaseError(ReadDiagnostic(SQL_HANDLE_DBC, FHandle), FOracleDriver,
                            "Cannot allocate an ODBC statement");
  }
  SetQueryTimeout(Statement, FQueryTimeout);
  SQLRETURN Rc = SQLExecDirect(Statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(Sql.c_str())),
                               static_cast<SQLINTEGER>(Sql.size()));
  // SQL_NO_DATA counts as success here, since an UPDATE or DELETE that matches no rows returns it.
  if (!SQL_SUCCEEDED(Rc) && Rc != SQL_NO_DATA) {
    // The error is built before the handle is freed, because freeing the handle discards the
    // statement's diagnostic.
    EDatabaseError Error = MakeDatabaseError(ReadDiagnostic(SQL_HANDLE_STMT, Statement),
                                             FOracleDriver, "Statement failed: " + Sql);
    SQLFreeHandle(SQL_HANDLE_STMT, Statement);
    throw Error;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, Statement);
}

bool TOdbcConnection::Dead() const {
  SQLUINTEGER Value = SQL_CD_FALSE;
  // A failed query, or a driver without this attribute, reads as alive.
  return SQL_SUCCEEDED(SQLGetConnectAttr(FHandle, SQL_ATTR_CONNECTION_DEAD, &Value, 0, nullptr)) &&
         Value == SQL_CD_TRUE;
}

}  // namespace relaybird
