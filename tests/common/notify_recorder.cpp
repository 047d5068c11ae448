// Test stand-in for a user's notification program: records what it was started
// with into the file named by its first argument, then exits with its argc.
// "--kill-self" as the first argument makes it die by SIGKILL instead.
//
// Record: "args N" and N length-prefixed arguments, "env N" and N entries
// likewise, "stdin open|closed", "fds" and the open descriptors above 2.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv)
{
  if (argc < 2)
    return 100;
  if (std::strcmp(argv[1], "--kill-self") == 0)
    raise(SIGKILL);
  std::string out = "args " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i)
    out += std::to_string(std::strlen(argv[i])) + " " + argv[i] + "\n";
  int envc = 0;
  for (char** e = environ; e && *e; ++e)
    ++envc;
  out += "env " + std::to_string(envc) + "\n";
  for (char** e = environ; e && *e; ++e)
    out += std::to_string(std::strlen(*e)) + " " + *e + "\n";
  const bool stdin_closed = fcntl(0, F_GETFD) == -1 && errno == EBADF;
  out += stdin_closed ? "stdin closed\n" : "stdin open\n";
  out += "fds";
  if (DIR* d = opendir("/proc/self/fd"))
  {
    const int own = dirfd(d);
    while (dirent* ent = readdir(d))
    {
      const int fd = std::atoi(ent->d_name);
      if (ent->d_name[0] != '.' && fd > 2 && fd != own)
        out += " " + std::to_string(fd);
    }
    closedir(d);
  }
  out += "\n";

  const std::string path = argv[1];
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f)
    return 101;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  std::rename(temp.c_str(), path.c_str());
  return argc;
}
