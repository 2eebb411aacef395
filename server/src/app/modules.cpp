#include "app/modules.hpp"

#include "modules/configuration/routes.hpp"
#include "modules/ds_services/routes.hpp"
#include "modules/foundry/routes.hpp"
#include "modules/health/routes.hpp"
#include "modules/home/routes.hpp"
#include "modules/local/routes.hpp"
#include "modules/profile/routes.hpp"
#include "modules/relevancy/routes.hpp"
#include "modules/users/routes.hpp"
#include "modules/thirdparty/routes.hpp"
#include "modules/vlmail/routes.hpp"

namespace vantlock::api {

void register_routes(Router &router, Services &services) {
    health::register_routes(router, services);        // /ze-vuv/health
    local::register_routes(router, services);         // /api/v1/local/: status, workspaces, creation jobs
    ds_services::register_routes(router, services);   // <workspace>/ds_services/: data version
    users::register_routes(router, services);         // <workspace>/users/: sign-in, tokens, reset, own account
    vlmail::register_routes(router, services);        // <workspace>/vlmail/: the local outbox, style learning
    profile::register_routes(router, services);       // <workspace>/profile/: the caller's own settings
    configuration::register_routes(router, services); // <workspace>/configuration/: workspace settings
    home::register_routes(router, services);          // <workspace>/home/: what Home asks of the caller
    foundry::register_routes(router, services);       // <workspace>/foundry/: the file store and imports
    thirdparty::register_routes(router, services);    // <workspace>/thirdparty/: connector status
    relevancy::register_routes(router, services);     // <workspace>/relevancy/: field settings
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    local::register_job_kinds(jobs, services);
    foundry::register_job_kinds(jobs, services); // reading tables out of images, mapping columns
}

} // namespace vantlock::api
