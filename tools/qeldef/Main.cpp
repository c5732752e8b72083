#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/Commands.h"

int main(int argc, char** argv) {
    qel::qeldef::Request request;
    int iExitStatus = qel::qeldef::iExitSuccess;
    if (!qel::qeldef::boArgumentsParse(argc, argv, request, iExitStatus)) {
        return iExitStatus;
    }
    return qel::qeldef::iCommandRun(request);
}
