// The framework module's version, shown in diagnostics.
namespace framework {
int frameworkModuleVersion() { return 1; }
}  // namespace framework
