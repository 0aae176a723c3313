// The systemd backend against stand-ins for systemctl (systemd is not the
// init system here) and against the real systemctl of this machine.
#include "app/systemd_service_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "test_support.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::TTempDir;
using test::WriteFileBytes;

// Each case hands ParseShowOutput the text of one show call. Activating and reloading count as
// running, while deactivating, inactive and failed count as stopped. A not-found load state means
// not installed, and an active state outside these, or empty text, gives unknown.
TEST(SystemdServiceControl, StateMapping) {
  struct TCase {
    const char* Output;
    TServiceStateCode Code;
  };
  for (const TCase& Case : {TCase{"LoadState=not-found\nActiveState=inactive\nSubState=dead\n", sscNotInstalled},
                            TCase{"LoadState=loaded\nActiveState=active\nSubState=running\n", sscRunning},
                            TCase{"LoadState=loaded\nActiveState=activating\nSubState=start\n", sscRunning},
                            TCase{"LoadState=loaded\nActiveState=reloading\nSubState=running\n", sscRunning},
                            TCase{"LoadState=loaded\nActiveState=deactivating\nSubState=stop\n", sscStopped},
                            TCase{"LoadState=loaded\nActiveState=inactive\nSubState=dead\n", sscStopped},
                            TCase{"LoadState=loaded\nActiveState=failed\nSubState=failed\n", sscStopped},
                            TCase{"LoadState=loaded\nActiveState=maintenance\n", sscUnknown},
                            TCase{"", sscUnknown}}) {
    SCOPED_TRACE(Case.Output);
    EXPECT_EQ(TSystemdServiceControl::ParseShowOutput(Case.Output), Case.Code);
  }
}

// Script writes an executable shell script that appends its own arguments to the calls file in Dir
// before it runs the given body, so a test can read back every command line the control passed.
// Units is the folder the control is given for unit files.
class FakeSystemctl : public ::testing::Test {
 protected:
  std::string Script(const std::string& Body) {
    const std::string Path = Dir.Path() + "systemctl";
    WriteFileBytes(Path, "#!/bin/sh\necho \"$*\" >> '" + Dir.Path() + "calls'\n" + Body);
    // owner_all sets the execute bit, so the control can run the file as a program.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
    return Path;
  }
  TTempDir Dir;
  TTempDir Units;
};

// The script always reports a running unit. The calls file then holds one show query and three
// non-blocking commands, in call order, each naming the unit with .service appended.
TEST_F(FakeSystemctl, AsksForTheStatesAndQueuesCommands) {
  TSystemdServiceControl Control(Script("echo LoadState=loaded; echo ActiveState=active; echo SubState=running\n"),
                                 Units.Path());
  EXPECT_EQ(Control.QueryServiceState("RelaybirdSrv"), sscRunning);
  Control.SendServiceCommand("RelaybirdSrv", scStart);
  Control.SendServiceCommand("RelaybirdSrv", scRestart);
  Control.SendServiceCommand("RelaybirdSrv", scStop);
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "calls"),
            "show -p LoadState,ActiveState,SubState RelaybirdSrv.service\n"
            "--no-block start RelaybirdSrv.service\n"
            "--no-block restart RelaybirdSrv.service\n"
            "--no-block stop RelaybirdSrv.service\n");
}

// The third constructor argument, 300, is passed as the time limit. When the script fails or
// hangs, the state comes from the unit folder instead: no unit file gives not installed, and a
// unit file gives unknown.
TEST_F(FakeSystemctl, FailingOrHangingSystemctlFallsBackToTheUnitFile) {
  // A stand-in that never ends on its own: without the time limit the test
  // would hang until CTest's TIMEOUT fails it.
  for (const char* Body : {"exit 1\n", "exec sleep infinity\n"}) {
    SCOPED_TRACE(Body);
    TSystemdServiceControl Control(Script(Body), Units.Path(), 300);
    EXPECT_EQ(Control.QueryServiceState("RelaybirdSrv"), sscNotInstalled);
    WriteFileBytes(Units.Path() + "RelaybirdSrv.service", "[Service]\n");
    EXPECT_EQ(Control.QueryServiceState("RelaybirdSrv"), sscUnknown);
    std::filesystem::remove(Units.Path() + "RelaybirdSrv.service");
    // The hanging stand-ins were killed and reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
}

// A program path that does not exist gives not installed rather than an error. The machine's own
// systemctl is asked about a unit name that is expected to be absent.
TEST_F(FakeSystemctl, MissingProgramAndTheMachinesOwnSystemctl) {
  EXPECT_EQ(TSystemdServiceControl(Dir.Path() + "no-such-program", Units.Path()).QueryServiceState("RelaybirdSrv"),
            sscNotInstalled);
  // Answers whatever this machine's service manager knows, without raising.
  const TServiceStateCode Code = TSystemdServiceControl("systemctl", Units.Path()).QueryServiceState("RelaybirdSrvNoSuchUnit");
  EXPECT_EQ(Code, sscNotInstalled);
}

}  // namespace
}  // namespace relaybird
