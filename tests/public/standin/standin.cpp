// A stand-in for an outside program: it waits until it is ended.
#include <csignal>
#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
