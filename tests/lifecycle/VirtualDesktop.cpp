/*
 * Brings up a private X server with a window manager for the lifetime of one object and points
 * DISPLAY at it. The constructor starts the server, learns its display number through a pipe, sets
 * DISPLAY and then starts the manager, polling until it has announced itself. If a step fails, the
 * constructor returns early or gives up waiting, and ready() stays false. The destructor ends both
 * programs and puts DISPLAY back.
 */
#include "lifecycle/VirtualDesktop.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Looks the program up in PATH and returns its pid, or -1 if it could not be started. The argument
// strings are taken by value because argv needs writable characters that live until the call is
// over.
pid_t spawn(std::vector<std::string> arguments, const posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv.front(), actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Also waits for the process to end, so no zombie is left. A pid of -1 must not get through: kill
// would take it to mean every process it may signal.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // A wait interrupted by a signal is repeated; any other error ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Xvfb picks a free display itself and writes its number to the descriptor it is given.
std::string readDisplayNumber(int fd)
{
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char c = 0;
    // Stops at the newline after the number, and also at end of file, which comes when the server
    // exits without writing one. The result is then empty.
    while (std::chrono::steady_clock::now() < deadline && ::read(fd, &c, 1) == 1 && c != '\n')
        number += c;
    return number;
}

bool managerAnnounced(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool announced = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        // The 1 asks for the atom only if it already exists. Before a window manager has created
        // it the reply is none, and the answer stays false.
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // A window id takes four bytes, so this length means the root window really names one.
            announced = property && xcb_get_property_value_length(property) == 4;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return announced;
}

} // namespace

// Both programs write their chatter to /dev/null; Xvfb also gets the pipe for its display number.
class QuietOutput {
public:
    QuietOutput()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~QuietOutput() { posix_spawn_file_actions_destroy(&actions_); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;
    void close(int fd) { posix_spawn_file_actions_addclose(&actions_, fd); }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

VirtualDesktop::VirtualDesktop()
{
    if (const char* current = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = current;
    }
    int pipe[2];
    if (::pipe(pipe) != 0)
        return;
    {
        QuietOutput server;
        // The read end is of use only to this process; the server keeps the write end, whose
        // number is passed on its command line.
        server.close(pipe[0]);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                        server.actions());
    }
    ::close(pipe[1]);
    // This process has closed its own write end by now. If it were still open, a server that died
    // early would not lead to end of file here.
    const std::string number = server_ > 0 ? readDisplayNumber(pipe[0]) : std::string();
    ::close(pipe[0]);
    if (number.empty())
        return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    QuietOutput manager;
    manager_ = spawn({"openbox", "--sm-disable"}, manager.actions());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The announcement is stored in ready_ before the deadline is looked at, so a late success
    // still counts. A failed start sets manager_ to -1 and ends the loop.
    while (manager_ > 0 && !(ready_ = managerAnnounced(display_)) && std::chrono::steady_clock::now() < deadline) {
        // On a loaded machine the window manager can give up before the server takes clients; start it again.
        int status = 0;
        // WNOHANG returns the pid only if the manager has ended, and collects it at the same time;
        // while it runs, the result is 0.
        if (::waitpid(manager_, &status, WNOHANG) == manager_)
            manager_ = spawn({"openbox", "--sm-disable"}, manager.actions());
        std::this_thread::sleep_for(50ms);
    }
}

VirtualDesktop::~VirtualDesktop()
{
    // The manager goes first, as it is a client of the server and would otherwise lose its display
    // while running.
    stop(manager_);
    stop(server_);
    if (hadDisplay_)
        ::setenv("DISPLAY", previousDisplay_.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}
