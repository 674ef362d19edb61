// The program itself under the test display: it starts with the disclaimer
// already accepted (a stored use count), stops in an orderly way on SIGTERM
// and writes its settings back.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QSettings>
#include <gtest/gtest.h>

#include "tests/TestTempDir.h"

extern char** environ;

namespace {

// Whether the process has its own SIGTERM handler installed yet.
bool catchesSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (SIGTERM - 1)) & 1;
        }
    }
    return false;
}

}  // namespace

TEST(ProgramSmoke, StartsAndStopsInOrder)
{
    TestTempDir home("morvendil-smoke");
    const std::string config = (home.path() / "config").string();
    const std::string profile = home.write("config/Morvendil/Morvendil.conf", "[Settings]\nNumUses=2\n");

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.emplace_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + config);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = MORVENDIL_SHELL_EXE;
    char* argv[] = {program.data(), nullptr};

    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The stop handler is installed first thing; a stop sent after that waits
    // until the event loop runs.
    int waited = 0;
    while (!catchesSigterm(pid) && waited < 3000) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended before it could be stopped";
        usleep(10000);
        ++waited;
    }
    ASSERT_TRUE(catchesSigterm(pid));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    QSettings written(QString::fromStdString(profile), QSettings::IniFormat);
    EXPECT_EQ(written.value("Settings/NumUses").toInt(), 3);
    EXPECT_EQ(written.value("Settings/FileFormat").toInt(), 1);
    EXPECT_EQ(written.value("Settings/ShowCmd").toInt(), 1);
    EXPECT_TRUE(written.contains("Settings/WinWidth"));
}
