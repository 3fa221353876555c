export function App() {
  return <main class="kavri-app">KavriCode</main>;
}
