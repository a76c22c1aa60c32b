// morva-cli: the slicer's engine on the command line, for batch work and scripting.
// Every command lives in its own file and registers itself in the command table (CliCommon.h);
// stdout carries only a command's result, every log line goes to stderr.

#include "CliCommon.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>

namespace
{
void printUsage (std::ostream& out)
{
    out << "usage: morva-cli COMMAND [arguments]\n"
           "       morva-cli help [COMMAND]\n\n"
           "Runs MORVA's slicer engine on audio files and prints the result as JSON on stdout.\n"
           "Log lines and errors go to stderr; the exit code is 0 on success, 1 when the input\n"
           "could not be processed and 2 for a bad command line.\n\n"
           "commands:\n";
    for (const auto& c : qora::cli::commands())
        out << "  " << c.name << std::string (c.name.size() < 12 ? 12 - c.name.size() : 1, ' ') << c.summary << "\n";
    out << "\n";
    for (const auto& c : qora::cli::commands())
        out << "morva-cli " << c.synopsis << "\n" << c.help << "\n";
}

// Linear search of the command table. Returns nullptr when no command has that name.
const qora::cli::Command* findCommand (const std::string& name)
{
    for (const auto& c : qora::cli::commands())
        if (c.name == name)
            return &c;
    return nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    // Logging goes to stderr so that stdout carries nothing but a command's JSON result.
    spdlog::set_default_logger (spdlog::stderr_logger_mt ("morva-cli"));
    spdlog::set_pattern ("[%l] %v");
    spdlog::set_level (spdlog::level::info);

    std::vector<std::string> args (argv + 1, argv + argc);
    if (args.empty())
    {
        // With no arguments at all, the usage goes to stderr and the exit code is 2. An explicit
        // help request sends it to stdout with 0.
        printUsage (std::cerr);
        return qora::cli::exitUsage;
    }

    const auto& name = args[0];
    if (name == "--help" || name == "-h" || name == "help")
    {
        if (args.size() > 1)
        {
            // "help X" prints only X's usage. An unknown X is a usage error.
            if (const auto* c = findCommand (args[1]))
            {
                std::cout << "usage: morva-cli " << c->synopsis << "\n\n" << c->summary << "\n\n" << c->help;
                return qora::cli::exitOk;
            }
            std::cerr << "morva-cli: unknown command '" << args[1] << "'\n";
            return qora::cli::exitUsage;
        }
        printUsage (std::cout);
        return qora::cli::exitOk;
    }

    const auto* command = findCommand (name);
    if (command == nullptr)
    {
        std::cerr << "morva-cli: unknown command '" << name << "' (morva-cli --help lists them)\n";
        return qora::cli::exitUsage;
    }

    const std::vector<std::string> rest (args.begin() + 1, args.end());
    // --help or -h anywhere after the command name shows that command's help and skips `run`, even
    // when the other arguments are invalid. Neither word can therefore reach a command as an
    // option value.
    for (const auto& a : rest)
        if (a == "--help" || a == "-h")
        {
            std::cout << "usage: morva-cli " << command->synopsis << "\n\n" << command->summary << "\n\n" << command->help;
            return qora::cli::exitOk;
        }

    try
    {
        // Each command returns its own exit code. Any std::exception that escapes it becomes exit
        // 1 with the message on stderr.
        return command->run (rest);
    }
    catch (const std::exception& e)
    {
        std::cerr << "morva-cli: " << name << " failed: " << e.what() << "\n";
        return qora::cli::exitFailed;
    }
}
