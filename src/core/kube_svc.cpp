#include "core/kube_svc.hpp"

namespace trelvan {

KubeSvc::KubeSvc() : KubeSvc(0) {}
KubeSvc::KubeSvc(unsigned runtime_workers) : runtime_(std::make_shared<Runtime>(runtime_workers)) {}

}  // namespace trelvan
