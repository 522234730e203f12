#pragma once
// Fills the service application's hooks with our windowed application: what a
// service run needs of the program around the service framework.
#include "service/Service.h"

namespace quillon::app {

void BindServiceHost(svc::TServiceApplication& services);

} // namespace quillon::app
