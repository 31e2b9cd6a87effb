// The service access of both camera interfaces: the typed suite every interface library
// runs (service_suite.h).
#include "service_suite.h"
#include "support.h"

namespace hxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Camera, ServiceSuite, camera_test::Units);
}
