// Deterministic back end of the host layer.
namespace velin::headless {
const char* BackEndName() noexcept { return "headless"; }
}
