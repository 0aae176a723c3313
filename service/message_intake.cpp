/*
 * Builds one batch of letters per read. The three source queries are opened on the given session
 * in turn, and for each row the preparation procedure fills in the letter's body and subject. Rows
 * the module never reported failed are claimed in Processed and go straight into vtMesg. Rows
 * reported failed fewer than FailureLimit times go into vtFail and join the batch only if room is
 * left after all sources. An error while preparing one letter skips that row; any other error in a
 * source is logged and ends that source alone.
 */
#include "service/message_intake.h"

#include <exception>

#include "platform/text_encoding.h"
#include "relaybird/text_format.h"
#include "relaybird/catalogue.h"
#include "relaybird/ora_session.h"

namespace relaybird {

namespace {

// Each source query yields the same six columns, which TakeRow reads by name. The flag column is
// the source's own number, passed to the procedure as P_NOTICE_TYPE.
const char* const Ecfil083Sql =
    "select t.trn_guid,\n"
    "       0 as flag,\n"
    "       t.id_prinadl,\n"
    "       t.id_klienta,\n"
    "       t.notice_type,\n"
    "       t.notice_email\n"
    "from   ecfil083 t\n"
    "where  t.flag_activnosti = 0\n"
    "and    t.notice_automatically = 1\n"
    "and    t.notice_send_email = 1";

const char* const NoticeEmitentSql =
    "select w.trn_guid,\n"
    "       1 as flag,\n"
    "       -1 as id_prinadl,\n"
    "       w.emitent_id as id_klienta,\n"
    "       w.notice_type,\n"
    "       w.notice_email\n"
    "from   qx_notice_emitent w\n"
    "where  w.notice_state = 0\n"
    "and    w.notice_automatically = 1\n"
    "and    w.notice_send_email = 1";

// Yields one row per manager of a notification who has no state row for it yet.
const char* const MngrNotificationSql =
    "select mnn.notification_guid as trn_guid,\n"
    "       2 as flag,\n"
    "       -1 as id_prinadl,\n"
    "       mn.manager_id as id_klienta,\n"
    "       mnn.notification_type as notice_type,\n"
    "       per.e_mail as notice_email\n"
    "from   qx_mngr_notification mnn,\n"
    "       qx_managers mn,\n"
    "       ecfil025 per\n"
    "where  mn.client_id = mnn.client_id\n"
    "and    mn.client_type = mnn.client_type\n"
    "and    mn.notification = 1\n"
    "and    per.id_cheloveka = mn.manager_id\n"
    "and    per.send_by_mail = 1\n"
    "and    not exists (select 1\n"
    "                   from   qx_mngr_notification_state mns\n"
    "                   where  mns.notification_guid = mnn.notification_guid\n"
    "                   and    mns.manager_id = mn.manager_id)";

// Lists the columns in the order of AddMessageFields, without fcount, so rows copied from vtFail
// fit vtMesg.
const char* const MessageColumns[] = {"id_mesg",      "id_type",     "totarget",  "mesg_body",
                                      "mesg_subject", "notice_type", "client_id", "client_type"};

}  // namespace

void AddMessageFields(TVirtualTable& Table) {
  Table.AddField("id_mesg", TFieldType::ftString, 50);
  Table.AddField("id_type", TFieldType::ftInteger);
  Table.AddField("totarget", TFieldType::ftString, 100);
  Table.AddField("mesg_body", TFieldType::ftString, 4000);
  Table.AddField("mesg_subject", TFieldType::ftString, 40);
  Table.AddField("notice_type", TFieldType::ftInteger);
  Table.AddField("client_id", TFieldType::ftInteger);
  Table.AddField("client_type", TFieldType::ftInteger);
}

int FailureCount(const TFailedMessageList& Failed, const std::string& Id) {
  for (const TFailedMessage& Message : Failed) {
    if (SameText(Message.ID, Id)) return Message.Count;
  }
  return 0;
}

struct TMessageIntake::TReadContext {
  TOraSession& Session;
  int ConnIndex;
  const std::string& ServiceName;
  TMessageIdSet& Processed;
  const TFailedMessageList& Failed;
};

TMessageIntake::TMessageIntake(TLogProc Log) : FLog(std::move(Log)) {
  oq_ecfil083.SetSQL(Ecfil083Sql);
  oq_qx_notice_emitent.SetSQL(NoticeEmitentSql);
  oq_qx_mngr_notification.SetSQL(MngrNotificationSql);
  ospOpenMessages.SetStoredProcName("orvanta5_bd.preparation_letter");
  ospOpenMessages.AddParam("P_NOTICE_GUID", TParamDirection::pdInput, TFieldType::ftString, 32);
  ospOpenMessages.AddParam("P_NOTICE_TYPE", TParamDirection::pdInput, TFieldType::ftInteger);
  ospOpenMessages.AddParam("P_LETTER_TEMPLATE", TParamDirection::pdOutput, TFieldType::ftString, 4000);
  ospOpenMessages.AddParam("P_LETTER_TYPLE", TParamDirection::pdOutput, TFieldType::ftString, 40);
  AddMessageFields(vtMesg);
  AddMessageFields(vtFail);
  // fcount is FailureLimit minus the failure count, so ascending order puts the most failures
  // first. A letter failed 4 times gets 5 - 4 = 1 and comes before one failed once, which gets 4.
  vtFail.AddField("fcount", TFieldType::ftInteger);
  vtFail.SetIndexFieldNames("fcount");
}

void TMessageIntake::OpenTables() {
  for (TVirtualTable* Table : {&vtMesg, &vtFail}) {
    Table->Close();
    Table->Open();
  }
}

void TMessageIntake::CloseTables() {
  for (TVirtualTable* Table : {&vtMesg, &vtFail}) {
    Table->Clear();
    Table->Close();
  }
}

void TMessageIntake::Unprepare() {
  for (TOraQuery* Query : {&oq_ecfil083, &oq_qx_notice_emitent, &oq_qx_mngr_notification}) Query->Unprepare();
  ospOpenMessages.Unprepare();
}

void TMessageIntake::ReadMessages(TOraSession* Session, int ConnIndex, const std::string& ServiceName,
                                  TMessageIdSet& Processed, const TFailedMessageList& Failed) {
  // Both tables are emptied even without a connected session, so such a call leaves an empty batch
  // and Full false.
  vtMesg.Clear();
  vtFail.Clear();
  FFull = false;
  if (!Session || !Session->Connected()) return;
  TReadContext Context{*Session, ConnIndex, ServiceName, Processed, Failed};
  ReadSource(oq_ecfil083, 0, Context);
  if (vtMesg.RecordCount() < BatchLimit) ReadSource(oq_qx_notice_emitent, 1, Context);
  if (vtMesg.RecordCount() < BatchLimit) ReadSource(oq_qx_mngr_notification, 2, Context);
  // Full is judged before failed letters are appended, so failed letters alone never mark the
  // batch full.
  FFull = vtMesg.RecordCount() >= BatchLimit;
  if (vtMesg.RecordCount() < BatchLimit && vtFail.RecordCount() > 0) AppendFailed(Processed);
  // Failed letters that found no room are discarded along with the table.
  vtFail.Clear();
}

void TMessageIntake::AppendFailed(TMessageIdSet& Processed) {
  for (vtFail.First(); !vtFail.Eof() && vtMesg.RecordCount() < BatchLimit; vtFail.Next()) {
    std::vector<TFieldValue> Row;
    for (const char* Column : MessageColumns) Row.push_back(vtFail.FieldByName(Column).Value());
    vtMesg.AppendRecord(Row);
    Processed.Add(vtFail.FieldByName("id_mesg").AsString());
  }
}

void TMessageIntake::LogError(const TReadContext& Context, const std::string& Message) {
  // Error lines also go to the event log.
  FLog(Format("[#%d] %s. %s", Context.ConnIndex, Context.ServiceName, Format(cstCursorError, Message)), true);
}

void TMessageIntake::ReadSource(TOraQuery& Query, std::size_t Source, TReadContext& Context) {
  Query.Close();
  try {
    Query.SetSession(&Context.Session);
    Query.Open();
    if (!Query.Eof()) {
      ospOpenMessages.SetSession(&Context.Session);
      // The name is rebuilt from this session's schema at each read, so the procedure runs in the
      // schema of the session being read.
      ospOpenMessages.SetStoredProcName(Context.Session.Schema() + ProcedureSuffix);
      ospOpenMessages.Prepare();
      while (!Query.Eof() && vtMesg.RecordCount() < BatchLimit) {
        TakeRow(Query, Source, Context);
        Query.Next();
      }
    }
  } catch (const std::exception& Error) {
    LogError(Context, Error.what());
  }
  // Reached after success and after a caught error alike, so neither statement stays open between
  // reads.
  Query.Close();
  ospOpenMessages.Close();
}

void TMessageIntake::TakeRow(TOraQuery& Query, std::size_t Source, TReadContext& Context) {
  // The identifier is trimmed and upper-cased before any comparison with the failure report or
  // Processed.
  const std::string Id = AnsiUpperCase(Trim(Query.FieldByName("trn_guid").AsString()));
  int Count = 0;
  // A fresh notice is taken before its letter is prepared, so that a read
  // of another connection running at the same time passes it by.
  bool Claimed = false;
  // An empty identifier skips both checks and is prepared as a fresh letter without a claim.
  if (!Id.empty()) {
    Count = FailureCount(Context.Failed, Id);
    // With a limit of 5, a letter reported failed 5 times is passed by for good.
    if (Count >= FailureLimit) return;
    if (Count == 0) {
      // False means another read already holds the notice, so this row is left to that read.
      if (!Context.Processed.AddIfAbsent(Id)) return;
      Claimed = true;
    }
  }
  try {
    const std::int64_t Flag = Query.FieldByName("flag").AsInteger();
    ospOpenMessages.Close();
    ospOpenMessages.ParamByName("P_NOTICE_GUID").SetValue(Id);
    ospOpenMessages.ParamByName("P_NOTICE_TYPE").SetValue(Flag);
    ospOpenMessages.ExecProc();
    std::vector<TFieldValue> Row{Id,
                                 Flag,
                                 Query.FieldByName("notice_email").Value(),
                                 ospOpenMessages.ParamByName("P_LETTER_TEMPLATE").Value(),
                                 ospOpenMessages.ParamByName("P_LETTER_TYPLE").Value(),
                                 Query.FieldByName("notice_type").Value(),
                                 Query.FieldByName("id_klienta").Value(),
                                 Query.FieldByName("id_prinadl").Value()};
    if (Count == 0) {
      vtMesg.AppendRecord(Row);
    } else {
      Row.emplace_back(FailureLimit - Count);
      vtFail.AppendRecord(Row);
    }
    // Retried failed letters, and those with an empty identifier, are recorded only once their
    // letter is built.
    if (!Claimed) Context.Processed.Add(Id);
    if (OnNoticeRead) OnNoticeRead(Context.ConnIndex, Source);
  } catch (const std::exception& Error) {
    // Releases the claim so a later read can take the notice again.
    if (Claimed) Context.Processed.Delete(Id);
    LogError(Context, Error.what());
  }
}

}  // namespace relaybird
