#pragma once
// A C locale with a decimal comma (de_DE.UTF-8), compiled with localedef into
// a private folder and set with setlocale for as long as the object lives,
// so that printf and strtod in this process use the comma.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/TestTempDir.h"

class DecimalCommaLocale {
public:
    // Builds the locale; available() tells whether it could be built.
    DecimalCommaLocale()
    {
        const std::filesystem::path compiled = myDir.path() / "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 " + compiled.string() + " >/dev/null 2>&1";
        // localedef may warn with a non-zero status and still write the locale.
        myBuilt = std::system(command.c_str()) == 0 || std::filesystem::exists(compiled);
    }
    ~DecimalCommaLocale() { leave(); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool available() const { return myBuilt; }

    // Sets the locale for LC_ALL; true when printf then writes a comma.
    bool enter()
    {
        if (!myBuilt) return false;
        const char* oldPath = std::getenv("LOCPATH");
        myHadPath = oldPath != nullptr;
        mySavedPath = oldPath ? oldPath : "";
        setenv("LOCPATH", myDir.path().c_str(), 1);
        myPathSet = true;
        myEntered = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 0.5);
        return myEntered && std::string(printed) == "0,5";
    }

    // Back to the C locale and the old LOCPATH.
    void leave()
    {
        if (myEntered) std::setlocale(LC_ALL, "C");
        myEntered = false;
        if (!myPathSet) return;
        if (myHadPath) setenv("LOCPATH", mySavedPath.c_str(), 1);
        else unsetenv("LOCPATH");
        myPathSet = false;
    }

private:
    TestTempDir myDir{"morvendil-locale"};
    bool myBuilt = false;
    bool myEntered = false;
    bool myPathSet = false;
    bool myHadPath = false;
    std::string mySavedPath;
};
