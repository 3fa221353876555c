// In-app notices beyond a single view: the slow-request toast the root view keeps while requests wait too long.

export { SlowRpcRequestToasts } from "./SlowRequestToasts.tsx";
