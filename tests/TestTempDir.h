#pragma once
// A private folder for the files a test writes; removed with the object.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class TestTempDir {
public:
    explicit TestTempDir(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        myPath = mkdtemp(pattern.data());
    }
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;
    ~TestTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(myPath, ignored);
    }
    const std::filesystem::path& path() const { return myPath; }
    // Writes text to name inside the folder and returns the file's path.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::path file = myPath / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path myPath;
};
