#include "beat.h"
#include "velk/daemons/application.h"

int main(int argc, char** argv) { return velk::daemons::RunDaemonProgram(argc, argv, {{&fixture::Initialize}}); }
