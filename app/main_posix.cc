// carousel-service: the service technician's console for the plate carousel.
#include "app/system_platform.h"
#include "app/runner.h"
#include "console/standard_streams_posix.h"

int main(int argc, char** argv) {
  // First of all: a descriptor opened later must not become standard input.
  console::OpenNullOnClosedStandardFds();
  app::SystemPlatform platform;
  return app::RunProgram(platform, argc, argv);
}
