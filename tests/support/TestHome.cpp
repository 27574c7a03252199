// Every test and benchmark program keeps its user files in a temporary home of its own, made
// before anything else runs (also when the build lists a program's tests), and removed when
// the program ends: nothing a test does reaches the real ~/.config. A second process that a
// test starts inherits the first one's home.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
class TestHome
{
public:
    TestHome()
    {
        if (std::getenv ("QV_TEST_HOME") != nullptr)
            return;
        std::error_code error;
        auto base = std::filesystem::temp_directory_path (error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "qv-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort(); // a test without a home of its own would write the user's
        home = pattern;
        const auto config = home + "/.config";
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv ("QV_TEST_HOME", home.c_str(), 1);
        // A JACK server name of the program's own: a server the user runs is never joined.
        setenv ("JACK_DEFAULT_SERVER", ("qvtest-" + std::to_string (getpid())).c_str(), 1);
    }

    ~TestHome()
    {
        if (home.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    TestHome (const TestHome&) = delete;
    TestHome& operator= (const TestHome&) = delete;

private:
    std::string home;
};

// Constructed before the other statics of the program: the init_priority puts it first.
__attribute__ ((init_priority (101))) TestHome testHome;
} // namespace
