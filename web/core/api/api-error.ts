/**
 * The one error type of the API client. `status` is the HTTP status, or 0 for a failure found before
 * anything was sent; `data` is the parsed response body, or null.
 */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  readonly data: unknown;

  constructor(status: number, message: string, data: unknown = null) {
    super(message);
    this.status = status;
    this.data = data;
  }
}
