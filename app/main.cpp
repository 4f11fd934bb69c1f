// The program: everything it does from start to end lives in the core library, which the tests
// link too.
#include "program.h"

int main(int argc, char **argv)
{
    return program::run(argc, argv);
}
