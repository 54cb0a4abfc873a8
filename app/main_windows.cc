// carousel-service for Windows: the service technician's console for the
// plate carousel, in a console window.
#include <string>
#include <vector>

#include "app/system_platform.h"
#include "app/runner.h"
#include "runtime/utf16_windows.h"

// wmain: the arguments as typed, whatever the code page (a log's path may
// hold any name); the program passes them on as UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(runtime::Utf8FromUtf16(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  app::SystemPlatform platform;
  return app::RunProgram(platform, argc, argv.data());
}
