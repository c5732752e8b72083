/*
 * Runs one command from the process's arguments: the platform layer supplies them as strings, the
 * parser fills a request from them, and the exit status comes from the parser when it declines to
 * go on, else from the command.
 */
#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/Commands.h"
#include "tools/qeldef/Platform.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    qel::qeldef::platform::vStreamsPrepare();
    const std::vector<std::string> arguments = qel::qeldef::platform::argumentsGet(argc, argv);
    // These pointers refer into the strings of `arguments`, which must stay unchanged while they
    // are in use.
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& sArgument : arguments) {
        pointers.push_back(sArgument.c_str());
    }
    qel::qeldef::Request request;
    int iExitStatus = qel::qeldef::kiExitSuccess;
    if (!qel::qeldef::boArgumentsParse(static_cast<int>(pointers.size()), pointers.data(), request,
                                       iExitStatus)) {
        return iExitStatus;
    }
    return qel::qeldef::iCommandRun(request);
}
