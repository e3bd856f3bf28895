#include "app/command_line.h"

int main(int argc, char** argv) { return dirtwin::app::RunCommandLine(argc, argv); }
