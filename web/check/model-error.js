// The one kind of error a model file can cause: its message is French and
// written for the user, shown as it is on the check screen.
export class ModelError extends Error {
  /** @param {string} message */
  constructor(message) {
    super(message);
    this.name = 'ModelError';
  }
}
