/*
 * Calls a stored procedure through an ODBC call escape, with one marker per declared parameter.
 * Prepare builds and prepares the call text and binds every parameter once to a buffer in
 * FBindings. Each ExecProc then copies the inputs into those buffers with PutInput, executes, and
 * copies the outputs back into the parameters with TakeOutput. Changing the session, the name or
 * the parameter list unprepares, which releases the handle and the buffers. A failed run forces a
 * new prepare on the next call.
 */
#include "db/ora_stored_proc.h"

#include <limits>
#include <vector>

#include "relaybird/database_error.h"
#include "db/field_name.h"
#include "db/odbc_statement.h"
#include "relaybird/ora_session.h"
#include "db/sql_names.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// The most bytes one character takes in UTF-8.
constexpr int MaxBytesPerCharacter = 4;

// This error serves both an input longer than the parameter's Size and an output that the buffer
// could not hold.
EDatabaseError BufferTooSmall(const TOraParam& Param, std::size_t Length) {
  return EDatabaseError("ORA-06502: PL/SQL: numeric or value error: character string buffer too small (" +
                            Param.Name() + ": " + std::to_string(Length) + " characters, at most " +
                            std::to_string(Param.Size()) + ")",
                        6502);
}

SQLSMALLINT InputOutputType(TParamDirection Direction) {
  switch (Direction) {
    case TParamDirection::pdInput:
      return SQL_PARAM_INPUT;
    case TParamDirection::pdOutput:
      return SQL_PARAM_OUTPUT;
    case TParamDirection::pdInputOutput:
      return SQL_PARAM_INPUT_OUTPUT;
  }
  // This line is reached only for a value outside the three enumerators.
  return SQL_PARAM_INPUT;
}

// An in-out parameter both sends and receives.
bool Sends(TParamDirection Direction) { return Direction != TParamDirection::pdOutput; }
bool Receives(TParamDirection Direction) { return Direction != TParamDirection::pdInput; }

}  // namespace

// The driver reads and writes these buffers during SQLExecute; their
// addresses stay fixed from the binding on.
struct TOraStoredProc::TBindings {
  struct TBuffer {
    std::vector<char> Text;
    SQLINTEGER Integer = 0;
    double Float = 0;
    SQLLEN Indicator = 0;
  };
  // A deque keeps every bound buffer at its address while later ones are appended.
  std::deque<TBuffer> Buffers;
};

TOraStoredProc::TOraStoredProc()
    : FStatement(std::make_unique<TOdbcStatement>()), FBindings(std::make_unique<TBindings>()) {}

TOraStoredProc::~TOraStoredProc() = default;

void TOraStoredProc::SetSession(TOraSession* Session) {
  // The same session, or name, keeps the call prepared.
  if (Session == FSession) {
    Close();
    return;
  }
  Unprepare();
  FSession = Session;
}

void TOraStoredProc::SetStoredProcName(const std::string& Name) {
  if (Name == FName) {
    Close();
    return;
  }
  Unprepare();
  FName = Name;
}

TOraParam& TOraStoredProc::AddParam(const std::string& Name, TParamDirection Direction,
                                    TFieldType DataType, int Size) {
  // Only string parameters carry a size; other types store 0.
  if (DataType == TFieldType::ftString && Size <= 0) {
    throw EDatabaseError("Parameter '" + Name + "' needs a size");
  }
  // A new parameter changes the number of markers in the call text, so the call must be prepared
  // again.
  Unprepare();
  return FParams.emplace_back(Name, Direction, DataType, DataType == TFieldType::ftString ? Size : 0);
}

TOraParam& TOraStoredProc::ParamByName(const std::string& Name) {
  for (auto& Param : FParams) {
    if (SameFieldName(Param.Name(), Name)) return Param;
  }
  throw EDatabaseError("Parameter '" + Name + "' not found");
}

TOraSession& TOraStoredProc::CheckSession() const {
  if (FSession == nullptr) throw EDatabaseError("The stored procedure call has no session");
  return *FSession;
}

void TOraStoredProc::Prepare() {
  TOraSession& Session = CheckSession();
  if (FPrepared && !FStatement->Acquire(Session)) return;
  FPrepared = false;
  // The name is checked before it is pasted into the call text.
  CheckObjectName(FName);
  FStatement->Acquire(Session);
  // The ODBC escape is Oracle's form of a package procedure call and, for a
  // PostgreSQL function with OUT parameters, a SELECT from the function.
  std::string Call = "{call " + FName + "(";
  // For example, three parameters give "{call NAME(?, ?, ?)}", and none gives "{call NAME()}".
  for (std::size_t I = 0; I < FParams.size(); ++I) Call += I == 0 ? "?" : ", ?";
  Call += ")}";
  if (!SQL_SUCCEEDED(SQLPrepare(FStatement->Handle(), reinterpret_cast<SQLCHAR*>(Call.data()),
                                static_cast<SQLINTEGER>(Call.size())))) {
    FStatement->Fail("Cannot prepare " + FName);
  }
  // Binding happens once per prepare; ExecProc only rewrites the buffers' contents.
  Bind();
  FPrepared = true;
}

void TOraStoredProc::Bind() {
  // The driver lets go of the old buffers before they are freed.
  SQLFreeStmt(FStatement->Handle(), SQL_RESET_PARAMS);
  FBindings->Buffers.clear();
  for (std::size_t I = 0; I < FParams.size(); ++I) {
    const TOraParam& Param = FParams[I];
    auto& Buffer = FBindings->Buffers.emplace_back();
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLSMALLINT SqlType = SQL_VARCHAR;
    SQLULEN ColumnSize = 0;
    SQLPOINTER Data = nullptr;
    SQLLEN Length = 0;
    switch (Param.DataType()) {
      case TFieldType::ftString:
        // The buffer holds Size characters at up to 4 bytes each, plus the terminating zero; Size
        // 10 gives 41 bytes, while ColumnSize states the size in characters.
        Buffer.Text.assign(static_cast<std::size_t>(Param.Size()) * MaxBytesPerCharacter + 1, '\0');
        ColumnSize = static_cast<SQLULEN>(Param.Size());
        Data = Buffer.Text.data();
        // The buffer length tells the driver how much room an output value has.
        Length = static_cast<SQLLEN>(Buffer.Text.size());
        break;
      case TFieldType::ftInteger:
        CType = SQL_C_SLONG;
        SqlType = SQL_INTEGER;
        Data = &Buffer.Integer;
        break;
      case TFieldType::ftFloat:
        CType = SQL_C_DOUBLE;
        SqlType = SQL_DOUBLE;
        Data = &Buffer.Float;
        break;
    }
    if (!SQL_SUCCEEDED(SQLBindParameter(FStatement->Handle(), static_cast<SQLUSMALLINT>(I + 1),
                                        InputOutputType(Param.Direction()), CType, SqlType, ColumnSize, 0,
                                        Data, Length, &Buffer.Indicator))) {
      FStatement->Fail("Cannot bind parameter '" + Param.Name() + "'");
    }
  }
}

void TOraStoredProc::Unprepare() {
  Close();
  FStatement->Release();
  FBindings->Buffers.clear();
  FPrepared = false;
}

void TOraStoredProc::PutInput(std::size_t Index) {
  TOraParam& Param = FParams[Index];
  auto& Buffer = FBindings->Buffers[Index];
  // An output of an earlier call must not pass for this call's.
  if (Receives(Param.Direction()) && !Sends(Param.Direction())) Param.SetValue(TFieldValue::Null());
  if (!Sends(Param.Direction())) {
    // A negative sentinel here makes some drivers ask for data at execution.
    Buffer.Indicator = 0;
    return;
  }
  if (Param.Value().IsNull()) {
    Buffer.Indicator = SQL_NULL_DATA;
    return;
  }
  TField Field = Param.AsField();
  switch (Param.DataType()) {
    case TFieldType::ftString: {
      std::string Text = Field.AsString();
      std::size_t Characters = Utf8Length(Text);
      // The length is checked in characters, like the buffer's sizing, so the copy always fits,
      // since Size characters take at most Size times 4 bytes.
      if (Characters > static_cast<std::size_t>(Param.Size())) throw BufferTooSmall(Param, Characters);
      Text.copy(Buffer.Text.data(), Text.size());
      Buffer.Text[Text.size()] = '\0';
      Buffer.Indicator = static_cast<SQLLEN>(Text.size());
      break;
    }
    case TFieldType::ftInteger: {
      std::int64_t Value = Field.AsInteger();
      // The integer buffer is a 32-bit SQLINTEGER, so a value outside its range raises ORA-01426
      // instead of being cut.
      if (Value < std::numeric_limits<SQLINTEGER>::min() || Value > std::numeric_limits<SQLINTEGER>::max()) {
        throw EDatabaseError("ORA-01426: numeric overflow (" + Param.Name() + ")", 1426);
      }
      Buffer.Integer = static_cast<SQLINTEGER>(Value);
      Buffer.Indicator = 0;
      break;
    }
    case TFieldType::ftFloat:
      Buffer.Float = Field.AsFloat();
      Buffer.Indicator = 0;
      break;
  }
}

void TOraStoredProc::TakeOutput(std::size_t Index) {
  TOraParam& Param = FParams[Index];
  if (!Receives(Param.Direction())) return;
  const auto& Buffer = FBindings->Buffers[Index];
  if (Buffer.Indicator == SQL_NULL_DATA) {
    Param.SetValue(TFieldValue::Null());
    return;
  }
  switch (Param.DataType()) {
    case TFieldType::ftString: {
      // An unknown length, or one at least the buffer's size, means the driver cut the value; with
      // Size 10 the buffer is 41 bytes, so an indicator of 41 or more raises.
      if (Buffer.Indicator == SQL_NO_TOTAL || Buffer.Indicator < 0 ||
          static_cast<std::size_t>(Buffer.Indicator) >= Buffer.Text.size()) {
        throw BufferTooSmall(Param, Buffer.Indicator < 0 ? Buffer.Text.size()
                                                         : static_cast<std::size_t>(Buffer.Indicator));
      }
      std::string Text(Buffer.Text.data(), static_cast<std::size_t>(Buffer.Indicator));
      std::size_t Characters = Utf8Length(Text);
      // A value that fits in bytes can still hold too many characters; for example, 20 one-byte
      // characters pass the 41-byte check for Size 10 but raise here.
      if (Characters > static_cast<std::size_t>(Param.Size())) throw BufferTooSmall(Param, Characters);
      Param.SetValue(TFieldValue(std::move(Text)));
      break;
    }
    case TFieldType::ftInteger:
      Param.SetValue(TFieldValue(static_cast<std::int64_t>(Buffer.Integer)));
      break;
    case TFieldType::ftFloat:
      Param.SetValue(TFieldValue(Buffer.Float));
      break;
  }
}

void TOraStoredProc::ExecProc() {
  Prepare();
  // An input error raises before the try, so the call stays prepared.
  for (std::size_t I = 0; I < FParams.size(); ++I) PutInput(I);
  try {
    SQLRETURN Rc = SQLExecute(FStatement->Handle());
    if (!SQL_SUCCEEDED(Rc)) FStatement->Fail("Cannot execute " + FName);
    // Outputs are read only after a successful run; an error in TakeOutput also counts as a failed
    // run and drops the preparation.
    for (std::size_t I = 0; I < FParams.size(); ++I) TakeOutput(I);
  } catch (...) {
    Close();
    // The driver loses a little memory on every later run of a prepared
    // call whose run failed; preparing it again does not.
    FPrepared = false;
    throw;
  }
  Close();
}

// Only the cursor is closed; the handle and its bindings stay for the next call.
void TOraStoredProc::Close() { FStatement->CloseCursor(); }

}  // namespace relaybird
