// Runs one password prompt and reports what it returned, for the terminal tests.
// Usage: password_prompt_helper <verify 0|1> <message or -> <hide 0|1> [next]
#include <cstring>
#include <iostream>
#include <string>

#include "common/password.h"

int main(int argc, char** argv)
{
  if (argc < 4)
    return 2;
  const bool verify = argv[1][0] == '1';
  const char* message = std::strcmp(argv[2], "-") ? argv[2] : nullptr;
  const bool hide = argv[3][0] == '1';
  std::optional<tools::password_container> r = tools::password_container::prompt(verify, message, hide);
  static const char* digits = "0123456789abcdef";
  if (!r)
    std::cout << "ABORTED";
  else
  {
    std::string hex;
    for (unsigned char c : std::string(r->password().data(), r->password().size()))
    {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    std::cout << "RESULT " << r->password().size() << " [" << hex << "]";
  }
  std::cout << " PROMPTING " << tools::password_container::is_prompting.load() << std::endl;
  if (argc > 4)
  {
    std::string line;
    std::getline(std::cin, line);
    std::cout << "NEXT [" << line << "]" << std::endl;
  }
  return 0;
}
