// presenced: a file-presence watcher beside a ticker, as two daemons of one
// program.
//
// The framework's modules initialise first, then the program's, before the
// main routine; the application object then reads the command line: -r
// runs both daemons until SIGTERM, SIGINT or SIGQUIT, -h helps.
#include "daemons/mapper.h"
#include "velk/daemons/application.h"

int main(int argc, char** argv) { return velk::daemons::RunDaemonProgram(argc, argv, {{&presence::Initialize}}); }
