// zq-bare-x COMMAND [ARGS...]: runs a command on a bare X server (Xvfb without a window manager) made fit for
// JUCE's windows, holding the server for as long as the command runs. Scripts start the Standalone through it.

#include "../support/BareXServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs ("usage: zq-bare-x COMMAND [ARGS...]\n", stderr);
        return 2;
    }

    zqtest::prepareBareXServer();

    const auto child = fork();
    if (child < 0)
    {
        std::perror ("zq-bare-x: fork");
        return 1;
    }
    if (child == 0)
    {
        execvp (argv[1], argv + 1);
        std::perror ("zq-bare-x: exec");
        _exit (127);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        ;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
